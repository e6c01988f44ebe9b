// The time from starting a program to its first mapped top-level window, as an X client that
// watches the root window for the MapNotify: startup-first-window RUNS PROGRAM [ARGUMENTS...]
// prints each run's milliseconds and their median; the program is ended after each map. With
// FIRST_WINDOW_SIZE set it tells the size of each mapped window on stderr.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

double FirstMapMilliseconds(char** command)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
    {
        std::fprintf(stderr, "startup-first-window: no display\n");
        std::exit(1);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execvp(command[0], command);
        std::_Exit(127);
    }
    double milliseconds = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x))
    {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        const bool mapped =
            (event->response_type & 0x7F) == XCB_MAP_NOTIFY && !map->override_redirect;
        const xcb_window_t window = map->window;
        std::free(event);
        if (mapped)
        {
            if (std::getenv("FIRST_WINDOW_SIZE") != nullptr) // which window it was
                if (xcb_get_geometry_reply_t* g =
                        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr))
                {
                    std::fprintf(stderr, "window %u: %d x %d\n", window, g->width, g->height);
                    std::free(g);
                }
            milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            break;
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    xcb_disconnect(x);
    return milliseconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: startup-first-window RUNS PROGRAM [ARGUMENTS...]\n");
        return 1;
    }
    std::vector<double> runs;
    for (int i = 0; i < std::atoi(argv[1]); ++i)
    {
        runs.push_back(FirstMapMilliseconds(argv + 2));
        std::printf("%.1f\n", runs.back());
    }
    std::sort(runs.begin(), runs.end());
    std::printf("median %.1f ms\n", runs.empty() ? 0.0 : runs[runs.size() / 2]);
    return 0;
}
