/*
 * Polls and reads single bytes from a terminal whose line buffering can be switched off; the
 * window calls are stubs. Polling and reading both use the descriptor, not stdio, whose buffer
 * select() cannot see.
 */
#include "oxulib/platform/zconsole.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

termios savedSettings{};
bool settingsSaved = false;

void restoreTerminal()
{
    if (settingsSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

} // namespace

void* zconsoleGetConsoleHwnd()
{
    return nullptr;
}
void zconsoleCreate() {}
void zconsoleFree() {}
void zconsoleShow(int) {}
void zconsoleHide() {}
void zconsolePositionAlongsideCurrent() {}
void zconsolePositionAt(int, int, int, int) {}
void zconsoleGetPosition(int&, int&, int&, int&) {}
void zconsoleCls() {}
void zconsoleGotoXY(int, int) {}
int zconsoleIsVisible()
{
    return 0;
}
int zconsoleAttachToParent()
{
    return 0;
}

int zconsoleKbhit()
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    // A zero timeout makes select() return at once. End of file also counts as readable, so
    // zconsoleGetch() may then return -1.
    timeval timeout{};
    const int rc = select(STDIN_FILENO + 1, &set, nullptr, nullptr, &timeout);
    return rc > 0 && FD_ISSET(STDIN_FILENO, &set) ? 1 : 0;
}

void zconsoleCharMode()
{
    if (!isatty(STDIN_FILENO)) return;
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
    // Saved once: a second call would otherwise store the changed mode as the original.
    if (!settingsSaved) {
        savedSettings = settings;
        settingsSaved = true;
        std::atexit(restoreTerminal);
    }
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

int zconsoleGetch()
{
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return -1;
    // Bytes above 127 come out negative: 0xE9 gives -23.
    return static_cast<int>(static_cast<signed char>(c));
}
