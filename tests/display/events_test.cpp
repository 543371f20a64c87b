#include "display/display.h"
#include "display/display_sdl.h"
#include "display/events.h"
#include "display/trace.h"
#include "display/trace_window_sdl.h"
#include "shell/client.h"
#include "shell/input.h"

#include <gtest/gtest.h>

namespace {

double fake_now = 0;
double fake_clock() {
    return fake_now;
}

// mod: the modifier keys down once the event has been taken, as SDL reports them.
void push_key(Uint32 type, Uint32 window_id, SDL_Keycode key, Uint16 mod = KMOD_NONE,
              Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window_id;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_window_event(Uint32 window_id, Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id;
    e.window.event = event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// SDL ends each poll cycle at a sentinel, so events pushed while one is handled show up
// only after a "none"; a few cycles take everything, a quit included.
WindowEvent drain() {
    WindowEvent last = WindowEvent::none;
    for (int nones = 0; nones < 3;) {
        WindowEvent e = dispatch_window_event();
        if (e == WindowEvent::none)
            ++nones;
        else
            last = e;
    }
    return last;
}

// Both windows on the dummy driver, with events routed by the window they name.
class EventsTest : public testing::Test {
  protected:
    void SetUp() override {
        create_trace_window();
        set_trace_sink(trace_window_sink);
        create_display(64, 40, false);
        set_key_handlers(KeyHandlers{key_down, key_up}); // as the client's start-up does
        reset_key_state();
        set_input_clock(fake_clock);
        fake_now = 500;
        set_tracing_enabled(true);
        drain(); // whatever the window system queued at creation
    }
    void TearDown() override {
        release_display();
        destroy_trace_window();
        set_key_handlers({});
        set_input_clock(nullptr);
        reset_key_state();
        set_tracing_enabled(true);
    }
    static Uint32 display_id() { return SDL_GetWindowID(display_window()); }
};

TEST_F(EventsTest, KeysOfThe3DWindowReachTheKeyboard) {
    push_key(SDL_KEYDOWN, display_id(), SDLK_UP);
    push_key(SDL_KEYDOWN, display_id(), SDLK_LSHIFT);
    push_key(SDL_KEYDOWN, display_id(), SDLK_x);
    drain();
    fake_now += 1;
    const Input& in = read_input();
    EXPECT_EQ(in.forward, 60);
    ASSERT_EQ(in.count, 1);
    EXPECT_EQ(in.letters[0], 'x');
    push_key(SDL_KEYUP, display_id(), SDLK_UP);
    drain();
    fake_now += 1;
    EXPECT_EQ(read_input().forward, 0);
}

// The keyboard logic has one Shift and one Alt: of two keys held, releasing one keeps it.
TEST_F(EventsTest, ReleasingOneOfTwoShiftOrAltKeysKeepsTheOtherHeld) {
    struct Case {
        SDL_Keycode first, second, arrow;
        Uint16 first_mod, both_mods;
        double Input::*moved;
        double held, released;
    } cases[] = {
        {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_UP, KMOD_LSHIFT, KMOD_SHIFT, &Input::forward, 60, 30},
        {SDLK_RSHIFT, SDLK_LSHIFT, SDLK_UP, KMOD_RSHIFT, KMOD_SHIFT, &Input::forward, 60, 30},
        {SDLK_LALT, SDLK_RALT, SDLK_LEFT, KMOD_LALT, KMOD_ALT, &Input::side, 30, 0},
        {SDLK_RALT, SDLK_LALT, SDLK_LEFT, KMOD_RALT, KMOD_ALT, &Input::side, 30, 0},
    };
    for (const Case& c : cases) {
        reset_key_state();
        push_key(SDL_KEYDOWN, display_id(), c.first, c.first_mod);
        push_key(SDL_KEYDOWN, display_id(), c.second, c.both_mods);
        push_key(SDL_KEYUP, display_id(), c.second, c.first_mod);
        push_key(SDL_KEYDOWN, display_id(), c.arrow, c.first_mod);
        drain();
        fake_now += 1;
        EXPECT_EQ(read_input().*c.moved, c.held) << SDL_GetKeyName(c.second);
        push_key(SDL_KEYUP, display_id(), c.first);
        drain();
        fake_now += 1;
        EXPECT_EQ(read_input().*c.moved, c.released) << SDL_GetKeyName(c.first);
    }
}

TEST_F(EventsTest, KeysAreRoutedByWindow) {
    push_key(SDL_KEYDOWN, display_id(), SDLK_F5); // not the trace window's key here
    drain();
    EXPECT_TRUE(tracing_enabled());
    push_key(SDL_KEYDOWN, trace_window_id(), SDLK_F5);
    push_key(SDL_KEYDOWN, trace_window_id(), SDLK_UP); // scrolls the trace, moves nothing
    drain();
    EXPECT_FALSE(tracing_enabled());
    fake_now += 1;
    EXPECT_EQ(read_input().forward, 0);
}

// Holding F5 switches tracing once: the auto-repeats of the key do not flip it back and forth.
TEST_F(EventsTest, HoldingF5SwitchesTracingOnce) {
    for (int repeats : {1, 2, 3}) {
        set_tracing_enabled(true);
        push_key(SDL_KEYDOWN, trace_window_id(), SDLK_F5);
        for (int i = 0; i < repeats; ++i)
            push_key(SDL_KEYDOWN, trace_window_id(), SDLK_F5, KMOD_NONE, 1);
        push_key(SDL_KEYUP, trace_window_id(), SDLK_F5);
        drain();
        EXPECT_FALSE(tracing_enabled()) << repeats << " repeats";
    }
}

TEST_F(EventsTest, ClosingThe3DWindowPostsTheQuitMessage) {
    push_window_event(display_id(), SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(drain(), WindowEvent::quit);
    EXPECT_EQ(display_window(), nullptr);
}

TEST_F(EventsTest, ClosingTheTraceWindowLeavesTheClientRunning) {
    push_window_event(trace_window_id(), SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(drain(), WindowEvent::dispatched);
    EXPECT_EQ(trace_window(), nullptr);
    EXPECT_EQ(trace_printf("nobody reads this\n"), 0);
    EXPECT_NE(display_window(), nullptr);
}

} // namespace
