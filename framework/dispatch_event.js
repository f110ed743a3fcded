// The body of the function the framework calls in a page to deliver one event. Its arguments are
// `origin`, the origin of the document the event is meant for, and `message`, the JSON text of
// {event, payload}. The page API's property of the window cannot be replaced by page script.
const api = window.__WEBVIEW_APP__;
if (api && api.__dispatch) {
  api.__dispatch(origin, message);
}
