#include "hot_keys.h"

#include <QSocketNotifier>

#ifdef VELTORPIX_X11_HOT_KEYS
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <string_view>
#endif

#ifdef VELTORPIX_X11_HOT_KEYS
namespace {

bool grab_failed = false;

int note_error(Display*, XErrorEvent*)
{
    grab_failed = true; // BadAccess: another client holds the key
    return 0;
}

// A key counts with or without Caps Lock and Num Lock.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct key_binding {
    KeySym sym;
    unsigned modifiers;
};
constexpr key_binding bindings[] = {{XK_Escape, 0}, {XK_Escape, ShiftMask}, {XK_Return, ControlMask},
                                    {XK_KP_Enter, ControlMask}};

bool x11_session()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform) != "xcb")
        return false;
    return std::getenv("DISPLAY") != nullptr;
}

} // namespace
#endif

global_hot_keys::global_hot_keys(QObject* parent) : QObject(parent)
{
#ifdef VELTORPIX_X11_HOT_KEYS
    if (!x11_session())
        return;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    display_ = d;
    notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &global_hot_keys::read_events);
#endif
}

global_hot_keys::~global_hot_keys()
{
#ifdef VELTORPIX_X11_HOT_KEYS
    if (display_) {
        grab(false);
        XCloseDisplay(static_cast<Display*>(display_));
    }
#endif
}

bool global_hot_keys::set_active(bool on)
{
    if (on == active_)
        return active_;
#ifdef VELTORPIX_X11_HOT_KEYS
    if (!display_)
        return false;
    grab(on);
    return active_;
#else
    return false;
#endif
}

void global_hot_keys::grab(bool on)
{
#ifdef VELTORPIX_X11_HOT_KEYS
    auto* d = static_cast<Display*>(display_);
    const Window root = DefaultRootWindow(d);
    XSync(d, False);
    grab_failed = false;
    XErrorHandler previous = XSetErrorHandler(note_error);
    for (const key_binding& b : bindings) {
        const KeyCode code = XKeysymToKeycode(d, b.sym);
        if (code == 0)
            continue;
        for (unsigned lock : lock_variants) {
            if (on)
                XGrabKey(d, code, b.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey(d, code, b.modifiers | lock, root);
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    if (on && grab_failed) {
        // Partly taken keys are given back: all three or none.
        active_ = true;
        grab(false);
        active_ = false;
        return;
    }
    active_ = on;
#else
    (void)on;
#endif
}

void global_hot_keys::read_events()
{
#ifdef VELTORPIX_X11_HOT_KEYS
    auto* d = static_cast<Display*>(display_);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress)
            continue;
        const KeySym sym = XLookupKeysym(&e.xkey, 0);
        const unsigned state = e.xkey.state & (ShiftMask | ControlMask);
        if (sym == XK_Escape && state == ShiftMask)
            emit shift_escape();
        else if (sym == XK_Escape && state == 0)
            emit escape();
        else if ((sym == XK_Return || sym == XK_KP_Enter) && state == ControlMask)
            emit ctrl_enter();
    }
#endif
}

std::vector<QRect> x11_top_level_windows()
{
    std::vector<QRect> out;
#ifdef VELTORPIX_X11_HOT_KEYS
    if (!x11_session())
        return out;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput &&
                a.width > 1 && a.height > 1)
                out.emplace_back(a.x, a.y, a.width, a.height);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
#endif
    return out;
}
