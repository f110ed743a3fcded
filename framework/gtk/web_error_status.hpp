#pragma once

// How WebKitGTK's load failures read in the runtime's web-error numbers (see LoadFailure).

#include <gio/gio.h>

#include <optional>

namespace framework::gtk {

// The web-error number of a failed load: error is what load-failed gave, certificate_errors what
// load-failed-with-tls-errors reported for the same load just before (none when it did not fire).
// Empty when the load ended without failing to reach the site: it turned into a download, or its
// address is one the engine hands elsewhere or cannot show. The page on screen then stays.
std::optional<int> web_error_status(GError const& error, GTlsCertificateFlags certificate_errors);

} // namespace framework::gtk
