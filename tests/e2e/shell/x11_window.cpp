// A small X11 tool for the shell's end-to-end tests: finds a top-level window by its title and
// reads or changes its state through the window manager, as a user's actions would.
//
//   x11_window find TITLE SECONDS      prints the window's id once it is mapped
//   x11_window state ID                prints "maximized=0|1 width=W height=H min_width=W min_height=H"
//   x11_window unmaximize ID           asks the window manager to restore the window
//   x11_window resize ID WIDTH HEIGHT  asks for a new size, as a user's drag would
//   x11_window details ID              prints "x=X y=Y width=W height=H maximized=0|1 fullscreen=0|1
//                                      frame_left=L frame_right=R frame_top=T frame_bottom=B
//                                      active=0|1 screen_width=W screen_height=H"; x and y are the
//                                      client area's corner on the screen, the frame is what the
//                                      window manager puts around it; fails once the window is gone
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Atom atom(Display* display, char const* name)
{
    return XInternAtom(display, name, False);
}

std::vector<Window> client_list(Display* display)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_CLIENT_LIST"), 0, 4096, False,
            XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
        auto* ids = reinterpret_cast<Window*>(data);
        windows.assign(ids, ids + count);
        XFree(data);
    }
    return windows;
}

std::string title_of(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, atom(display, "_NET_WM_NAME"), 0, 1024, False,
            atom(display, "UTF8_STRING"), &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// The atoms of the window's _NET_WM_STATE.
std::vector<Atom> wm_state(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, atom(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
            &count, &after, &data) == Success && data) {
        auto* values = reinterpret_cast<Atom*>(data);
        atoms.assign(values, values + count);
        XFree(data);
    }
    return atoms;
}

// Four CARDINALs of a window property (the frame extents: left, right, top, bottom), or zeros.
std::vector<long> cardinals(Display* display, Window window, char const* name, std::size_t wanted)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values(wanted, 0);
    if (XGetWindowProperty(display, window, atom(display, name), 0, long(wanted), False, XA_CARDINAL, &type, &format,
            &count, &after, &data) == Success && data) {
        auto* longs = reinterpret_cast<long*>(data);
        for (unsigned long i = 0; i < count && i < wanted; ++i)
            values[i] = longs[i];
        XFree(data);
    }
    return values;
}

Window active_window(Display* display)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
            XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
        if (count == 1)
            active = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return active;
}

bool is_maximized(Display* display, Window window)
{
    int found = 0;
    for (Atom state : wm_state(display, window)) {
        if (state == atom(display, "_NET_WM_STATE_MAXIMIZED_VERT") || state == atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ"))
            ++found;
    }
    return found == 2;
}

void send_state(Display* display, Window window, long action)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(atom(display, "_NET_WM_STATE_MAXIMIZED_VERT"));
    event.xclient.data.l[2] = static_cast<long>(atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    event.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    std::string command = argv[1];
    if (command == "find" && argc == 4) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
        while (std::chrono::steady_clock::now() < deadline) {
            for (Window window : client_list(display)) {
                XWindowAttributes attributes;
                if (title_of(display, window) == argv[2] && XGetWindowAttributes(display, window, &attributes)
                    && attributes.map_state == IsViewable) {
                    std::printf("%lu\n", window);
                    return 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 1;
    }
    Window window = std::strtoul(argv[2], nullptr, 10);
    if (command == "state") {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return 1;
        XSizeHints hints {};
        long supplied = 0;
        XGetWMNormalHints(display, window, &hints, &supplied);
        bool has_min = hints.flags & PMinSize;
        std::printf("maximized=%d width=%d height=%d min_width=%d min_height=%d\n", is_maximized(display, window),
            attributes.width, attributes.height, has_min ? hints.min_width : 0, has_min ? hints.min_height : 0);
        return 0;
    }
    if (command == "details") {
        // A window that is gone is an answer here, not a reason for Xlib to end the program loudly.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return 1;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        bool fullscreen = false;
        for (Atom state : wm_state(display, window))
            fullscreen = fullscreen || state == atom(display, "_NET_WM_STATE_FULLSCREEN");
        auto frame = cardinals(display, window, "_NET_FRAME_EXTENTS", 4);
        std::printf("x=%d y=%d width=%d height=%d maximized=%d fullscreen=%d frame_left=%ld frame_right=%ld "
                    "frame_top=%ld frame_bottom=%ld active=%d screen_width=%d screen_height=%d\n",
            x, y, attributes.width, attributes.height, is_maximized(display, window), fullscreen, frame[0], frame[1],
            frame[2], frame[3], active_window(display) == window, DisplayWidth(display, DefaultScreen(display)),
            DisplayHeight(display, DefaultScreen(display)));
        return 0;
    }
    if (command == "unmaximize") {
        send_state(display, window, 0);
        return 0;
    }
    if (command == "resize" && argc == 5) {
        XResizeWindow(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
        XFlush(display);
        return 0;
    }
    return 2;
}
