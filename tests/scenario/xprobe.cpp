// What the scenario scripts need from the X server beyond xdotool:
//   xprobe ping WINDOW [TIMEOUT_MS]  waits until the program owning WINDOW has
//                                     read every event sent to it so far
//   xprobe shot FILE                  saves the whole screen as a PNG
//
// ping prints how long the answer took, in milliseconds.
//
// ping sends _NET_WM_PING, which Qt answers from its event loop in the order
// the events arrived: once the answer is back, the keys typed before it have
// been read. The keys are handed to the widgets one event-loop pass later, so
// the scripts ping twice.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int Ping(xcb_window_t window, int timeoutMs) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xprobe: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    // Qt sends the answer to the root window, to the clients that watch its structure.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    const uint32_t stamp = static_cast<uint32_t>(getpid()) ^ 0x5a5a0000u;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto sent = std::chrono::steady_clock::now();

    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && [&] {
                auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
                return reply->type == protocols && reply->data.data32[0] == ping &&
                       reply->data.data32[1] == stamp;
            }();
            free(event);
            if (answer) {
                const auto took = std::chrono::steady_clock::now() - sent;
                std::printf(
                    "%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            return 2;
        poll(&fd, 1, 50);
    }
    std::fprintf(stderr, "xprobe: window 0x%x did not answer within %d ms\n", window, timeoutMs);
    return 1;
}

int Shot(int argc, char** argv, const char* file) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "xprobe: cannot save %s\n", file);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ping" && (argc == 3 || argc == 4))
        return Ping(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)),
                    argc == 4 ? std::atoi(argv[3]) : 10000);
    if (command == "shot" && argc == 3)
        return Shot(argc, argv, argv[2]);
    std::fprintf(stderr, "usage: xprobe ping WINDOW [TIMEOUT_MS] | xprobe shot FILE.png\n");
    return 2;
}
