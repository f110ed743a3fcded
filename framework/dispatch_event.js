// The body of the function the framework calls in a page to deliver one event. Its argument
// `message` is the JSON text of {event, payload}.
const api = window.__WEBVIEW_APP__;
if (api && api.__dispatch) {
  api.__dispatch(JSON.parse(message));
}
