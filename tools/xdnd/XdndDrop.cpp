// Drops files on an X11 window the way a file manager does, with the XDND protocol, so that the
// end-to-end tests can drive the program's drop handling.
//   zarn-xdnd-drop [--timeout MS] WINDOW PATH...
// WINDOW is a window id (decimal or 0x hex); the XdndAware window is looked up among it and its
// descendants. Each PATH is offered as a file:// URI (relative paths are made absolute; the path
// need not exist). Prints "accepted" when the target accepted the drop and sent XdndFinished,
// "refused" when it declined the files or did not answer in time; exit code 0 only for accepted.
// Setup failures (no display, no XdndAware window) go to standard error with exit code 2.
//   zarn-xdnd-drop --hover EVERY_MS WINDOW PATH...
// Holds the files over the window instead, the pointer moving by a pixel every EVERY_MS, until
// standard input ends; then leaves without dropping. Each XdndPosition must be answered by an
// XdndStatus from the target's event loop: the time of every answer is printed in milliseconds,
// one a line, as it comes, and "unanswered" when none came within the timeout (exit code 1).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The version we speak; targets ignore an XdndEnter that claims more than they support, and
// everything we use exists since version 3.
constexpr long kOurVersion = 3;
constexpr int kDefaultTimeoutMs = 10000;
constexpr int kSearchDepth = 4; // top-level wrappers hide the XdndAware window a level or two down

enum ExitCode { kAccepted = 0, kRefused = 1, kSetupFailed = 2 };

struct Atoms
{
    Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, uriList,
        targets;

    explicit Atoms(Display* display)
    {
        aware = XInternAtom(display, "XdndAware", False);
        enter = XInternAtom(display, "XdndEnter", False);
        position = XInternAtom(display, "XdndPosition", False);
        status = XInternAtom(display, "XdndStatus", False);
        leave = XInternAtom(display, "XdndLeave", False);
        drop = XInternAtom(display, "XdndDrop", False);
        finished = XInternAtom(display, "XdndFinished", False);
        selection = XInternAtom(display, "XdndSelection", False);
        actionCopy = XInternAtom(display, "XdndActionCopy", False);
        uriList = XInternAtom(display, "text/uri-list", False);
        targets = XInternAtom(display, "TARGETS", False);
    }
};

// A window may vanish while we look at it; remember the error instead of letting Xlib exit.
int lastXError = 0;

int recordXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// The XdndAware version of the window, 0 when it has none.
long awareVersion(Display* display, const Atoms& atoms, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    lastXError = 0;
    const int rc = XGetWindowProperty(display, window, atoms.aware, 0, 1, False, XA_ATOM, &type,
                                      &format, &count, &after, &data);
    long version = 0;
    if (rc == Success && lastXError == 0 && type == XA_ATOM && format == 32 && count == 1 && data)
        version = static_cast<long>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data)
        XFree(data);
    return version;
}

// The window itself or the first descendant, breadth first, that carries XdndAware.
Window findAwareWindow(Display* display, const Atoms& atoms, Window start, long& version)
{
    std::vector<Window> level { start };
    for (int depth = 0; depth <= kSearchDepth && !level.empty(); ++depth)
    {
        std::vector<Window> next;
        for (Window window : level)
        {
            version = awareVersion(display, atoms, window);
            if (version > 0)
                return window;
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            lastXError = 0;
            if (XQueryTree(display, window, &root, &parent, &children, &count) && lastXError == 0)
                next.insert(next.end(), children, children + count);
            if (children)
                XFree(children);
        }
        level.swap(next);
    }
    return None;
}

std::string percentEncoded(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                           || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// text/uri-list: one URI per line, each line ended by CR LF.
std::string uriList(const std::vector<std::string>& paths)
{
    std::string list;
    for (const auto& path : paths)
        list += "file://" + percentEncoded(absolutePath(path)) + "\r\n";
    return list;
}

class DropSource
{
public:
    DropSource(Display* d, const Atoms& a, Window t, long version, std::string data)
        : display(d), atoms(a), target(t), targetVersion(version), payload(std::move(data))
    {
        source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display, source, PropertyChangeMask);
    }

    ~DropSource() { XDestroyWindow(display, source); }

    // Runs the whole exchange; answers whether the target accepted and finished the drop.
    bool run(int timeoutMs)
    {
        const Time now = serverTime();
        XSetSelectionOwner(display, atoms.selection, source, now);
        if (XGetSelectionOwner(display, atoms.selection) != source)
        {
            std::fprintf(stderr, "zarn-xdnd-drop: cannot own XdndSelection\n");
            return false;
        }
        sendEnter();
        sendPosition(now);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (waitForEvent(deadline))
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest)
                answerRequest(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == atoms.status
                     && !dropSent)
            {
                if ((event.xclient.data.l[1] & 1) == 0)
                {
                    std::fprintf(stderr, "zarn-xdnd-drop: the target declined the files\n");
                    send(atoms.leave, {});
                    return false;
                }
                send(atoms.drop, { 0, static_cast<long>(now) });
                dropSent = true;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished)
                return dropSent;
        }
        std::fprintf(stderr, "zarn-xdnd-drop: no %s within %d ms\n",
                     dropSent ? "XdndFinished" : "XdndStatus", timeoutMs);
        if (!dropSent)
            send(atoms.leave, {});
        return false;
    }

    // Hovers until standard input ends; answers whether every position was answered in time.
    bool hover(int everyMs, int timeoutMs)
    {
        const Time now = serverTime();
        XSetSelectionOwner(display, atoms.selection, source, now);
        sendEnter();
        bool answered = true;
        for (long step = 0; answered && !inputEnded(); ++step)
        {
            const auto sent = std::chrono::steady_clock::now();
            sendPosition(now, static_cast<int>(step & 1));
            answered = awaitStatus(sent + std::chrono::milliseconds(timeoutMs));
            const auto took = std::chrono::steady_clock::now() - sent;
            if (answered)
                std::printf("%.3f\n", std::chrono::duration<double, std::milli>(took).count());
            else
                std::puts("unanswered");
            std::fflush(stdout);
            const auto next = sent + std::chrono::milliseconds(everyMs);
            while (answered && std::chrono::steady_clock::now() < next && !inputEnded(next))
                ;
        }
        send(atoms.leave, {});
        return answered;
    }

private:
    // A server timestamp: the time of a PropertyNotify for a change on our own window.
    Time serverTime()
    {
        const unsigned char none = 0;
        XChangeProperty(display, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &none, 0);
        XEvent event;
        XWindowEvent(display, source, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    void send(Atom type, std::vector<long> rest)
    {
        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = target;
        message.message_type = type;
        message.format = 32;
        message.data.l[0] = static_cast<long>(source);
        for (size_t i = 0; i < rest.size() && i < 4; ++i)
            message.data.l[i + 1] = rest[i];
        XSendEvent(display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
        XFlush(display);
    }

    void sendEnter()
    {
        const long version = targetVersion < kOurVersion ? targetVersion : kOurVersion;
        send(atoms.enter, { version << 24, static_cast<long>(atoms.uriList), 0, 0 });
    }

    // Serves the target's requests for the list until its XdndStatus comes.
    bool awaitStatus(std::chrono::steady_clock::time_point deadline)
    {
        while (waitForEvent(deadline))
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest)
                answerRequest(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == atoms.status)
                return true;
        }
        return false;
    }

    // Whether standard input has ended, waiting for that until the deadline (none: not at all).
    static bool inputEnded(std::chrono::steady_clock::time_point until = {})
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()).count();
        pollfd fd { STDIN_FILENO, POLLIN, 0 };
        if (poll(&fd, 1, left > 0 ? static_cast<int>(left) : 0) <= 0)
            return false;
        char buffer[256];
        return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
    }

    // The pointer stands at the target's centre, in root coordinates, moved right by dx.
    void sendPosition(Time time, int dx = 0)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, target, &attributes);
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2 + dx,
                              attributes.height / 2, &x, &y, &child);
        send(atoms.position, { 0, (static_cast<long>(x) << 16) | (y & 0xFFFF),
                               static_cast<long>(time), static_cast<long>(atoms.actionCopy) });
    }

    // Every request is answered, whatever its timestamp: targets fetch the list while the pointer
    // moves as well as at the drop, some with timestamps of their own making.
    void answerRequest(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        const Atom property = request.property != None ? request.property : request.target;
        reply.property = None;
        if (request.selection == atoms.selection && request.target == atoms.uriList)
        {
            XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(payload.data()),
                            static_cast<int>(payload.size()));
            reply.property = property;
        }
        else if (request.selection == atoms.selection && request.target == atoms.targets)
        {
            const Atom offered[] = { atoms.targets, atoms.uriList };
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.property = property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    // Answers whether an event is queued before the deadline.
    bool waitForEvent(std::chrono::steady_clock::time_point deadline)
    {
        for (;;)
        {
            if (XPending(display) > 0)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fd { ConnectionNumber(display), POLLIN, 0 };
            if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                return false;
        }
    }

    Display* display;
    const Atoms& atoms;
    Window target;
    long targetVersion;
    std::string payload;
    Window source = None;
    bool dropSent = false;
};

int usage()
{
    std::fprintf(stderr, "usage: zarn-xdnd-drop [--timeout MS] [--hover EVERY_MS] WINDOW PATH...\n");
    return kSetupFailed;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    int timeoutMs = kDefaultTimeoutMs;
    int hoverEveryMs = 0;
    for (; argc - first > 2 && std::strncmp(argv[first], "--", 2) == 0; first += 2)
    {
        if (std::strcmp(argv[first], "--timeout") == 0)
            timeoutMs = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--hover") == 0 && std::atoi(argv[first + 1]) > 0)
            hoverEveryMs = std::atoi(argv[first + 1]);
        else
            return usage();
    }
    if (argc - first < 2 || timeoutMs <= 0)
        return usage();
    char* end = nullptr;
    const Window window = std::strtoul(argv[first], &end, 0);
    if (*end != '\0' || window == 0)
        return usage();
    const std::vector<std::string> paths(argv + first + 1, argv + argc);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "zarn-xdnd-drop: cannot open the display\n");
        return kSetupFailed;
    }
    XSetErrorHandler(recordXError);
    const Atoms atoms(display);
    long version = 0;
    const Window target = findAwareWindow(display, atoms, window, version);
    if (target == None)
    {
        std::fprintf(stderr, "zarn-xdnd-drop: no XdndAware window at 0x%lx\n", window);
        XCloseDisplay(display);
        return kSetupFailed;
    }
    int code = kRefused;
    {
        DropSource source(display, atoms, target, version, uriList(paths));
        if (hoverEveryMs > 0)
            code = source.hover(hoverEveryMs, timeoutMs) ? kAccepted : kRefused;
        else
        {
            code = source.run(timeoutMs) ? kAccepted : kRefused;
            std::puts(code == kAccepted ? "accepted" : "refused");
        }
    }
    XCloseDisplay(display);
    return code;
}
