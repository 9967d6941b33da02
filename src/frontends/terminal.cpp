#include "frontends/terminal.hpp"

#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/palette.hpp"

namespace pig::frontends {
namespace {

bool can_move_cursor() {
    char name[] = "cup";
    const char* cup = tigetstr(name);
    return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

}  // namespace

Terminal::Terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("pig needs a terminal (standard input and output)");
    // A short escape delay, so that Esc answers at once.
    setenv("ESCDELAY", "25", 0);
    // newterm, unlike initscr, reports an unknown terminal instead of ending the process.
    const auto refuse = [] {
        const char* term = std::getenv("TERM");
        return std::runtime_error(std::string("cannot start the terminal screen (TERM=") +
                                  (term ? term : "") + ")");
    };
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) throw refuse();
    set_term(screen_);
    // A terminal that cannot move the cursor (TERM=dumb) would show a blank screen that looks
    // hung: it is refused as an unknown one is.
    if (!can_move_cursor()) {
        endwin();
        delscreen(screen_);
        throw refuse();
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    // Every button event is asked for although only presses count: ncurses reads on, blocking,
    // past an event outside the mask, so a release on its own (a click's second half, 150 ms
    // after the press) would stop the frame loop until the next key. No click interval either:
    // ncurses would wait for a second press.
    mousemask(ALL_MOUSE_EVENTS, nullptr);
    mouseinterval(0);
    // Focus reports (CSI I, CSI O): notices go to the desktop only while the window is behind.
    std::fputs("\033[?1004h", stdout);
    std::fflush(stdout);
    if (has_colors()) {
        start_color();
        use_default_colors();
        has_color_ = true;
        colors_ = COLORS;
    }
}

Terminal::~Terminal() {
    std::fputs("\033[?1004l", stdout);
    std::fflush(stdout);
    endwin();
    delscreen(screen_);
}

CellSize Terminal::size() const {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    return {cols, rows};
}

namespace {
// What follows an Escape when it is a sequence that is not a key: a terminal in bracketed-paste
// mode wraps a paste in ESC [200~ ... ESC [201~, and the markers are dropped, so that a paste
// reaches a text field as the characters it holds (its Escape would otherwise leave the field);
// focus reports tell whether the window is in front. Anything else after an Escape is given back.
EscapeSequence read_escape_sequence() {
    std::u32string got;
    EscapeSequence kind = EscapeSequence::partial;
    while (kind == EscapeSequence::partial) {
        wint_t c = 0;
        const int status = get_wch(&c);
        if (status == KEY_CODE_YES) ungetch(static_cast<int>(c));  // comes after the others
        if (status != OK) break;
        got.push_back(static_cast<char32_t>(c));
        kind = match_escape_sequence(got);
    }
    if (kind != EscapeSequence::partial && kind != EscapeSequence::none) return kind;
    for (auto it = got.rbegin(); it != got.rend(); ++it) unget_wch(static_cast<wchar_t>(*it));
    return EscapeSequence::none;
}
}  // namespace

std::optional<TerminalEvent> Terminal::poll(bool typing) {
    wint_t ch = 0;
    int status = get_wch(&ch);
    while (status == OK && ch == 27) {
        const EscapeSequence seq = read_escape_sequence();
        if (seq == EscapeSequence::none) break;
        if ((seq == EscapeSequence::focus_in || seq == EscapeSequence::focus_out) && on_focus_)
            on_focus_(seq == EscapeSequence::focus_in);
        status = get_wch(&ch);
    }
    if (status == ERR) return std::nullopt;
    TerminalEvent ev;
    ev.key = translate_key(status == KEY_CODE_YES, static_cast<std::uint32_t>(ch), typing);
    if (ev.key.command == Command::mouse) {
        MEVENT m{};
        if (getmouse(&m) != OK || !(m.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) {
            ev.key.command = Command::none;
        } else {
            ev.mouse_col = m.x;
            ev.mouse_row = m.y;
        }
    }
    if (ev.key.command == Command::resize) invalidate();
    return ev;
}

void Terminal::invalidate() {
    valid_ = false;
}

void Terminal::bell() {
    beep();
}

short Terminal::pair_for(int fg, int bg) {
    if (!has_color_) return 0;
    const auto key = std::make_pair(fg, bg);
    if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (next_pair_ >= COLOR_PAIRS || next_pair_ >= 0x7FFF) return 0;
    const short p = next_pair_++;
    init_pair(p, static_cast<short>(fg), static_cast<short>(bg));
    pairs_[key] = p;
    return p;
}

short Terminal::pair_for_colors(engine::Color fg, engine::Color bg) {
    const auto rgb = [](engine::Color c) {
        return static_cast<std::uint64_t>(c.r) << 16 | static_cast<std::uint64_t>(c.g) << 8 | c.b;
    };
    const std::uint64_t key = rgb(fg) << 24 | rgb(bg);
    if (auto it = color_pairs_.find(key); it != color_pairs_.end()) return it->second;
    const short p = pair_for(readable_foreground(fg, bg, colors_), nearest_color(bg, colors_));
    color_pairs_.emplace(key, p);
    return p;
}

void Terminal::present(const CellBuffer& buffer) {
    const CellSize size = buffer.size();
    if (!valid_ || shown_.size() != size) {
        clearok(curscr, TRUE);
        erase();
        shown_ = CellBuffer();
    }
    const bool full = shown_.size() != size;
    for (int y = 0; y < size.rows; ++y) {
        for (int x = 0; x < size.columns; ++x) {
            const Cell& c = buffer.at(x, y);
            if (!full && shown_.at(x, y) == c) continue;
            if (c.continuation) continue;
            wchar_t text[4] = {static_cast<wchar_t>(c.ch), 0, 0, 0};
            int n = 1;
            if (c.mark) text[n++] = static_cast<wchar_t>(c.mark);
            if (c.style.strike) text[n++] = static_cast<wchar_t>(kStrikeMark);
            attr_t attr = A_NORMAL;
            if (c.style.bold) attr |= A_BOLD;
            if (c.style.reverse) attr |= A_REVERSE;
            if (c.style.dim) attr |= A_DIM;
            short pair = 0;
            if (has_color_) {
                pair = pair_for_colors(c.style.fg, c.bg);
            } else if (c.style.reverse == false && c.bg.r + c.bg.g + c.bg.b > 3 * 128) {
                // Without colours a light fill shows as reverse video.
                attr |= A_REVERSE;
            }
            cchar_t cc{};
            setcchar(&cc, text, attr, pair, nullptr);
            mvadd_wch(y, x, &cc);
        }
    }
    shown_ = buffer;
    valid_ = true;
    wnoutrefresh(stdscr);
    doupdate();
}

}  // namespace pig::frontends
