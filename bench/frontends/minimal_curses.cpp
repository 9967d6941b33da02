// The baseline of the start-up benchmark: the least a full-screen ncursesw program does before
// its first frame is on the terminal. It takes the screen as pig does (newterm, keypad, mouse,
// colours), fills every cell of the window with coloured text, shows it once and gives the
// terminal back.
#include <curses.h>

#include <cstdio>

int main() {
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) return 1;
    set_term(screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    mousemask(ALL_MOUSE_EVENTS, nullptr);
    if (has_colors()) {
        start_color();
        use_default_colors();
        init_pair(1, COLOR_WHITE, COLOR_GREEN);
        init_pair(2, COLOR_YELLOW, COLOR_BLUE);
    }
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    for (int y = 0; y < rows; ++y) {
        attrset(COLOR_PAIR(1 + y % 2));
        for (int x = 0; x < cols; ++x) mvaddch(y, x, static_cast<chtype>('a' + (x + y) % 26));
    }
    refresh();
    endwin();
    delscreen(screen);
    return 0;
}
