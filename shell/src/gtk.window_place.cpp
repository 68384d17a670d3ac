// A window's place across runs: read and fitted to the screens before the window is first shown, kept up
// to date as the user moves, resizes and maximises it, and written to the state folder shortly after each
// change and when the window goes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/log.hpp"
#include "glib.weak_source.hpp"
#include "gtk.internal.hpp"
#include "platform/files.hpp"
#include "platform/user_folders.hpp"
#include "window_place.hpp"

namespace shell::detail {

struct PlaceMemory {
    std::string file;
    WindowPlace place;   // the latest place seen in the normal state, and whether the window is maximised
    Rectangle previous;  // the normal place before the latest, for a maximise reported after its resize
    bool known = false;  // `place` holds something measured or read
    // Opened maximised from a kept place: where the first unmaximise must return the window. Window managers
    // given a window that is maximised when first shown pick their own place for its normal state.
    std::optional<Rectangle> return_to;
    std::string written;  // the text last written, so an unchanged place is not written again
    guint save_source = 0;
};

namespace {

// A resize by dragging reports many sizes; the place is written once they stop.
constexpr std::chrono::milliseconds save_delay{750};

std::vector<Rectangle> work_areas(GdkDisplay* display) {
    std::vector<Rectangle> areas;
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

void write(PlaceMemory& memory) {
    if (!memory.known) return;
    std::string text = format_window_place(memory.place);
    if (text == memory.written) return;
    // The state folder is the user's alone.
    if (auto written = platform::write_file_atomically(memory.file, text, std::filesystem::perms(0644),
                                                       std::filesystem::perms::owner_all);
        !written) {
        common::log::warn("could not keep the window's place: {}", written.error().text);
        return;
    }
    memory.written = std::move(text);
}

bool in_normal_state(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
    const auto state = gdk_window_get_state(native);
    return !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                      GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_WITHDRAWN));
}

Rectangle measure(GtkWindow* window) {
    Rectangle frame;
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    return frame;
}

std::shared_ptr<PlaceMemory> memory_of(gpointer data) {
    auto window = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
    return window ? window->place_memory : nullptr;
}

// The timer holds its own reference: it may outlive the widget's.
void save_soon(PlaceMemory& memory, gpointer data) {
    if (memory.save_source) g_source_remove(memory.save_source);
    memory.save_source = run_after<WindowState>(*static_cast<std::weak_ptr<WindowState>*>(data), G_PRIORITY_DEFAULT,
                                                save_delay, [](WindowState& window) {
                                                    if (!window.place_memory) return;
                                                    window.place_memory->save_source = 0;
                                                    write(*window.place_memory);
                                                });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto memory = memory_of(data);
    if (!memory || !in_normal_state(GTK_WINDOW(widget))) return FALSE;
    const Rectangle frame = measure(GTK_WINDOW(widget));
    const Rectangle& last = memory->place.frame;
    if (memory->known && frame.x == last.x && frame.y == last.y && frame.width == last.width &&
        frame.height == last.height)
        return FALSE;
    memory->previous = memory->place.frame;
    memory->place.frame = frame;
    memory->known = true;
    save_soon(*memory, data);
    return FALSE;
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto memory = memory_of(data);
    if (!memory) return FALSE;
    constexpr auto enlarged = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    // Some window managers resize first and say why afterwards: the size just kept is then the enlarged
    // one, and the place to return to is the one before it.
    if ((event->changed_mask & event->new_window_state & enlarged) && memory->known) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        if (memory->place.frame.width == width && memory->place.frame.height == height && memory->previous.width > 0)
            memory->place.frame = memory->previous;
    }
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        memory->place.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (!memory->place.maximized && memory->return_to) {
            const Rectangle frame = *memory->return_to;
            memory->return_to.reset();
            gtk_window_resize(GTK_WINDOW(widget), frame.width, frame.height);
            gtk_window_move(GTK_WINDOW(widget), frame.x, frame.y);
            memory->place.frame = frame;
        }
        memory->known = true;
        save_soon(*memory, data);
    }
    return FALSE;
}

// Hidden (closed) or destroyed (quit): what is known now is written now.
void on_gone(GtkWidget*, gpointer data) {
    auto memory = memory_of(data);
    if (!memory) return;
    if (memory->save_source) g_source_remove(memory->save_source);
    memory->save_source = 0;
    write(*memory);
}

void restore(GtkWindow* window, PlaceMemory& memory, const std::string& label) {
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(memory.file.c_str(), &text, &length, &error)) {
        // No place kept yet is the first run; anything else is worth knowing.
        if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
            common::log::warn("ignoring the kept place of window `{}`: {}", label, error->message);
        g_clear_error(&error);
        return;
    }
    auto parsed = parse_window_place(std::string_view(text, length));
    g_free(text);
    if (!parsed) {
        common::log::warn("ignoring the kept place of window `{}` in {}: {}", label, memory.file, parsed.error().text);
        return;
    }
    const auto screens = work_areas(gtk_widget_get_display(GTK_WIDGET(window)));
    const WindowPlace place = fit_to_screens(*parsed, screens);
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_set_default_size(window, place.frame.width, place.frame.height);
    gtk_window_move(window, place.frame.x, place.frame.y);
    if (place.maximized) {
        gtk_window_maximize(window);
        memory.return_to = place.frame;
    }
    memory.place = place;
    memory.previous = place.frame;
    memory.known = true;
    memory.written = format_window_place(*parsed);
}

}  // namespace

void remember_place(AppState& app, const std::shared_ptr<WindowState>& window) {
    auto state_folder = platform::user_folder(platform::UserFolder::state);
    if (!state_folder) return;  // GLib always names one; nothing to keep otherwise
    auto memory = std::make_shared<PlaceMemory>();
    memory->file = window_place_file(*state_folder, app.context.info.identifier, window->label);
    restore(window->window, *memory, window->label);
    window->place_memory = memory;

    auto* shared = new std::weak_ptr<WindowState>(window);
    g_object_set_data_full(G_OBJECT(window->window), "shell-place-memory", shared,
                           [](gpointer data) { delete static_cast<std::weak_ptr<WindowState>*>(data); });
    g_signal_connect(window->window, "configure-event", G_CALLBACK(on_configure), shared);
    g_signal_connect(window->window, "window-state-event", G_CALLBACK(on_state), shared);
    g_signal_connect(window->window, "hide", G_CALLBACK(on_gone), shared);
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_gone), shared);
}

}  // namespace shell::detail
