// Input of one frame. Frontends and tests inject events at any time; they take effect in the
// input phase of the next frame and last for that frame. Touches are a state, not an event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.hpp"

namespace pig::engine {

enum class Key : std::uint8_t {
    Character,  // a printable character, in KeyPress::ch
    Enter,
    Space,
    Escape,
    Backspace,
    Tab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Delete,
};

struct KeyPress {
    Key key = Key::Character;
    char32_t ch = 0;
    bool operator==(const KeyPress&) const = default;
};

// A behaviour that takes typed keys while it has the focus (an input field).
class TextReceiver {
  public:
    virtual ~TextReceiver() = default;
    virtual void receive_key(const KeyPress& key) = 0;
};

class Input {
  public:
    // The primary pointer button went down in this frame (nothing while the pointer is
    // captured).
    bool pointer_down() const { return captures_ == 0 && pointer_down_; }
    std::optional<Vec2> pointer_position() const { return pointer_position_; }
    int touch_count() const { return captures_ == 0 && !touches_held_ ? touches_ : 0; }

    // A full-screen panel (an advert) takes the pointer for itself: while it is captured,
    // pointer and touches read as nothing to everyone else and the panel reads them raw. The
    // release swallows the press of its frame and the touches still down, so the tap that closes
    // the panel reaches nothing behind it.
    void capture_pointer() { ++captures_; }
    void release_pointer();
    bool pointer_captured() const { return captures_ > 0; }
    bool raw_pointer_down() const { return pointer_down_; }
    int raw_touch_count() const { return touches_; }
    const std::vector<KeyPress>& keys() const { return keys_; }
    bool key_pressed(Key k) const;
    bool char_pressed(char32_t c) const;

    void inject_pointer_down(std::optional<Vec2> position = std::nullopt);
    void inject_touches(int count) {
        pending_touches_ = count < 0 ? 0 : count;
        dirty_ = true;
    }
    void inject_key(KeyPress k) {
        pending_keys_.push_back(k);
        dirty_ = true;
    }
    void inject_key(Key k) { inject_key(KeyPress{k, 0}); }
    void inject_char(char32_t c) { inject_key(KeyPress{Key::Character, c}); }

    // Input phase: this frame's input becomes what was injected since the last one. Inline and
    // allocation-free: it runs every frame, and most frames have nothing to change.
    void begin_frame() {
        if (dirty_) begin_frame_now();
    }
    // Whether the next input phase changes anything (something was injected, or this frame's
    // press and keys are still to clear).
    bool changes_next_frame() const { return dirty_; }

  private:
    void begin_frame_now() {
        pointer_down_ = pending_pointer_down_;
        pending_pointer_down_ = false;
        if (pending_pointer_position_) {
            pointer_position_ = pending_pointer_position_;
            pending_pointer_position_.reset();
        }
        touches_ = pending_touches_;
        if (touches_ == 0) touches_held_ = false;
        if (!keys_.empty() || !pending_keys_.empty()) {
            // Swapped, not moved: both keep their buffers.
            keys_.swap(pending_keys_);
            pending_keys_.clear();
        }
        // The next frame has this one's press and keys to clear, if nothing else.
        dirty_ = pointer_down_ || !keys_.empty();
    }

    bool dirty_ = false;  // begin_frame has something to change
    bool pointer_down_ = false;
    std::optional<Vec2> pointer_position_;
    int touches_ = 0;
    int captures_ = 0;
    bool touches_held_ = false;  // touches left from a capture, ignored until lifted
    std::vector<KeyPress> keys_;

    bool pending_pointer_down_ = false;
    std::optional<Vec2> pending_pointer_position_;
    int pending_touches_ = 0;
    std::vector<KeyPress> pending_keys_;
};

}  // namespace pig::engine
