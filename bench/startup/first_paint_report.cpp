// Linked into the hub built for the start-up benchmark: prints "first-paint" on standard output
// once, when the window paints its first frame after the first document's load was committed
// (the start page's document exists from then on, so that frame is its first paint). It
// listens to the web view's own load signal, so the hub's sources are the shipped ones.

#include <cstdio>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

gboolean print_first_paint(GtkWidget*, GdkFrameClock*, gpointer)
{
    std::printf("first-paint\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean on_load_changed(GSignalInvocationHint*, guint value_count, const GValue* values, gpointer)
{
    if (value_count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_COMMITTED)
        return TRUE;
    gtk_widget_add_tick_callback(GTK_WIDGET(g_value_get_object(&values[0])), print_first_paint, nullptr, nullptr);
    // Once: the hook goes.
    return FALSE;
}

// Runs before main: a signal can be looked up only once its class exists, which creates
// nothing on the display, so the hub's own start is unchanged.
bool listen_for_first_commit()
{
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr, nullptr);
    return true;
}

[[maybe_unused]] bool const listening = listen_for_first_commit();

}
