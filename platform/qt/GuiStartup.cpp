// SPDX-License-Identifier: BSD-3-Clause
#include "GuiStartup.h"

#include "../TextNumbers.h"

#include <QApplication>
#include <QLocale>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Tells whether a server accepts a connection on the socket; the connection is closed at once and
// nothing is sent. With abstract set, the name is looked up in Linux's abstract socket namespace
// instead of the file system.
bool CanConnect(const std::string& socketPath, bool abstract)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name begins with a zero byte. The zero-initialised address already holds it, so
    // the name is copied one byte further on.
    const std::size_t offset = abstract ? 1 : 0;
    // Keeps the copy inside sun_path and leaves a zero byte after a file path. With Linux's 108
    // bytes, a path may have 107 characters and an abstract name 106.
    if (socketPath.size() + offset >= sizeof address.sun_path)
    {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path + offset, socketPath.data(), socketPath.size());
    // The exact length matters for abstract names, where every counted byte belongs to the name.
    // On Linux "/tmp/.X11-unix/X0" gives 2 + 17 = 19, and 20 when abstract.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socketPath.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// ":N", ":N.S", "unix:N": the local server's socket; a display on another host is left to Qt.
bool X11DisplayReachable(const std::string& display)
{
    // The last colon separates host and number: ":0.1" gives an empty host and, once the screen
    // part is cut off, display 0.
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    // An X server may listen on either kind of socket, so one answer is enough.
    return CanConnect(path, false) || CanConnect(path, true);
}

} // namespace

std::optional<std::string>
MissingDisplayReason(const std::function<std::optional<std::string>(const char*)>& environment)
{
    const auto platformName = environment("QT_QPA_PLATFORM");
    if (platformName && !platformName->empty())
        return std::nullopt; // an explicit choice: Qt reports its own failures then
    const auto wayland = environment("WAYLAND_DISPLAY");
    if (wayland && !wayland->empty())
    {
        const auto runtime = environment("XDG_RUNTIME_DIR");
        // An absolute value is used as it stands; a name is placed in the runtime folder, so
        // "wayland-0" with "/run/user/1000" becomes "/run/user/1000/wayland-0".
        const std::string path = wayland->front() == '/'
                                     ? *wayland
                                     : (runtime ? *runtime : std::string()) + "/" + *wayland;
        if (CanConnect(path, false))
            return std::nullopt;
    }
    // Also reached when a Wayland display is named but does not answer, so X11 still gets its
    // chance.
    const auto display = environment("DISPLAY");
    if (!display || display->empty())
        return std::string("no display is set (DISPLAY is empty); start it from a desktop session "
                           "or under xvfb-run");
    if (!X11DisplayReachable(*display))
        return "the display " + *display + " cannot be reached";
    return std::nullopt;
}

int RunGuiProgram(int argc, char** argv, const std::string& programName,
                  const std::function<int(QApplication&)>& body)
{
    const auto reason = MissingDisplayReason(
        [](const char* name) -> std::optional<std::string>
        {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    if (reason)
    {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", programName.c_str(),
                     reason->c_str());
        return 1;
    }

    // Set before the application is created, so that OpenGL contexts made later start from this
    // format.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    // QApplication keeps a reference to argc; the parameter lives until this function returns, and
    // so outlasts app.
    QApplication app(argc, argv);
    UseLocaleDecimalSeparator();
    return body(app);
}

void UseLocaleDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // The separator is a single char, so a locale whose decimal point is longer or not ASCII falls
    // back to '.'.
    SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                            ? static_cast<char>(point[0].unicode())
                            : '.');
}

} // namespace platform
