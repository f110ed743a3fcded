// Prints the text of the X11 CLIPBOARD selection as UTF-8, so that an end-to-end test can read a
// page's text the way a user copies it. Exits with 1 when no owner hands text over within five
// seconds, with 2 when the display cannot be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "VELRO_CLIPBOARD_TEXT", False);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            pollfd connection { ConnectionNumber(display), POLLIN, 0 };
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify)
            continue;
        if (event.xselection.property == None)
            break;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // A page's text is far below the size at which owners switch to incremental transfer.
        if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                &count, &after, &data) != Success || type != utf8 || !data)
            break;
        std::fwrite(data, 1, count, stdout);
        XFree(data);
        XCloseDisplay(display);
        return 0;
    }
    XCloseDisplay(display);
    return 1;
}
