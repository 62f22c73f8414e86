/*
 * Shows the program's main window as a GTK 3 layer-shell surface on the overlay layer of a Wayland
 * compositor. It draws a frame around a hole you can see through, and turns drags on the caption
 * strip and borders into moves and resizes that it reports back to the form. The constructor
 * starts GTK and swaps GDK's Wayland event source for a TGdkConnectionSource, so a lost compositor
 * connection arrives at ConnectionLost. It then builds the widgets: window, layout, caption strip
 * and menu bar. SetBounds, SetShape and the drag handlers all lead to ApplyBounds or
 * ApplyInputRegion, which work from bounds_ and shape_. Once lost_ is set, the setters only record
 * their values.
 */
#include "backends/gtk_layer/GtkLayerSurface.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "backends/gtk_layer/GtkMenuBar.h"
#include "platform/Exception.h"

namespace {

// The band as the Qt frame draws it: a 2-pixel edge, the caption strip, the menu bar and a line
// above the hole.
constexpr int kCaptionTop = 2;
constexpr int kCaptionHeight = 18;
// With these values the menu bar runs from row 20 to row 42, and the static_assert checks that it
// ends above the top of the hole.
constexpr int kMenuBarTop = kCaptionTop + kCaptionHeight;
constexpr int kMenuBarHeight = 22;
static_assert(kMenuBarTop + kMenuBarHeight < TForm::FrameTop, "the band must hold its rows");
constexpr int kCloseButtonWidth = 18;
constexpr int kTextPixelSize = 12;

// Edge bits combine, so a corner carries two of them: the bottom-right corner gives kRight |
// kBottom = 12.
constexpr unsigned kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;

// Smallest outer size a user drag may give: the frame plus a small hole.
constexpr TSize kMinimumDragSize{2 * TForm::FrameSide + 48,
                                 TForm::FrameTop + TForm::FrameSide + 16};

// Sizes GTK and the compositor accept.
constexpr int32_t kSizeLimit = 32000;

// Each component is a byte value divided by 255, giving the 0 to 1 range that cairo_set_source_rgb
// expects.
constexpr double kFrameColour[] = {0x2b / 255.0, 0x5b / 255.0, 0x84 / 255.0};
constexpr double kStatusColour[] = {0xdd / 255.0, 0xe6 / 255.0, 0xee / 255.0};

// Installed for the whole screen by the constructor, which adds the two classes to the window and
// the menu bar. The transparent window background lets the hole that DrawFrame clears stay clear.
// The last rule hides the box of an unchecked check item, so a leaf looks plain until it is
// checked.
constexpr char kStyle[] = R"(
window.zem-frame { background-color: transparent; }
menubar.zem-menu { padding: 0; min-height: 0; margin: 0; border: none; box-shadow: none;
                   background-color: #eef2f5; font-size: 12px; }
menubar.zem-menu > menuitem { padding: 2px 7px; min-height: 0; }
menu menuitem check:not(:checked) { opacity: 0; }
)";

// Only button, key, scroll and touch events count as user input. Motion, crossing and drawing
// events are not listed, so they still reach GTK while input is blocked.
bool IsUserInput(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return true;
    default:
      return false;
  }
}

// GDK's event handler, set by the constructor and also called from SourceDispatch. It drops user
// input while UserInputAllowed answers false and passes everything else to GTK's normal handling.
void DispatchEvent(GdkEvent* event, gpointer data) {
  auto* surface = static_cast<TGtkLayerSurface*>(data);
  if (IsUserInput(event->type) && !surface->UserInputAllowed()) return;
  gtk_main_do_event(event);
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  return static_cast<TGtkLayerSurface*>(data)->ButtonPressed(*event);
}
gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  return static_cast<TGtkLayerSurface*>(data)->ButtonReleased(*event);
}
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  return static_cast<TGtkLayerSurface*>(data)->PointerMoved(*event);
}
gboolean OnDrawFrame(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<TGtkLayerSurface*>(data)->DrawFrame(cr);
  return FALSE;  // the children are drawn on top
}
// Returning TRUE ends the draw signal here, so DrawCaptionStrip alone paints the strip.
gboolean OnDrawCaption(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<TGtkLayerSurface*>(data)->DrawCaptionStrip(cr);
  return TRUE;
}
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* surface = static_cast<TGtkLayerSurface*>(data);
  if (surface->OnClose) surface->OnClose();
  return TRUE;  // the window stays until the program takes it down
}

}  // namespace

// GDK's own watch of its Wayland connection ends the process (_exit) when the compositor goes
// away, before the program could say why or save its settings. This source takes that watch
// over: it reads and dispatches the connection's events as GDK's does, hands GDK's queued events
// to the event handler, and on a lost connection stops and reports it instead.
struct TGdkConnectionSource {
  // GSource must stay the first member so the GSource* that GLib hands to the callbacks can be
  // cast to this struct. g_source_new is given the full struct size to make room for the rest.
  GSource base;
  GdkDisplay* gdkDisplay;
  wl_display* display;
  GPollFD pfd;
  // True between a successful wl_display_prepare_read and the read or cancel in SourceCheck.
  // libwayland needs exactly one of the two after each prepare.
  bool reading;
  // Set by any dispatch, flush, read or poll error. From then on, prepare and check answer ready,
  // so that dispatch can report the loss and remove the source.
  bool lost;
  TGtkLayerSurface* owner;
};

namespace {

// gdk_display_peek_event returns a copy, which is freed here; the event itself stays in GDK's
// queue for SourceDispatch.
bool EventsQueued(GdkDisplay* display) {
  GdkEvent* event = gdk_display_peek_event(display);
  if (event == nullptr) return false;
  gdk_event_free(event);
  return true;
}

// When GDK already holds events, this answers ready with a zero timeout. Otherwise it dispatches
// what was already read until prepare_read succeeds, marks the read as begun and flushes outgoing
// requests. EAGAIN only means the socket buffer is full, so it returns FALSE and lets GLib poll
// pfd.
gboolean SourcePrepare(GSource* base, gint* timeout) {
  auto* source = reinterpret_cast<TGdkConnectionSource*>(base);
  *timeout = -1;
  if (source->lost) return TRUE;
  if (EventsQueued(source->gdkDisplay)) {
    *timeout = 0;
    return TRUE;
  }
  // prepare_read fails while the default queue still holds unread events; dispatching them empties
  // the queue so the next try can succeed.
  while (wl_display_prepare_read(source->display) != 0) {
    if (wl_display_dispatch_pending(source->display) < 0) {
      source->lost = true;
      return TRUE;
    }
  }
  source->reading = true;
  if (wl_display_flush(source->display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(source->display);
    source->reading = false;
    source->lost = true;
    return TRUE;
  }
  return FALSE;
}

// Runs after the poll and finishes the read begun in prepare: it reads when the socket is readable
// and cancels otherwise, clearing the flag either way. The source is ready when lost, when the
// poll reported anything, or when GDK queued events in the meantime.
gboolean SourceCheck(GSource* base) {
  auto* source = reinterpret_cast<TGdkConnectionSource*>(base);
  if (source->reading) {
    if (source->pfd.revents & G_IO_IN) {
      if (wl_display_read_events(source->display) < 0) source->lost = true;
    } else {
      wl_display_cancel_read(source->display);
    }
    source->reading = false;
  }
  if (source->pfd.revents & (G_IO_ERR | G_IO_HUP)) source->lost = true;
  return source->lost || source->pfd.revents != 0 || EventsQueued(source->gdkDisplay);
}

// Dispatches the Wayland events read in check to their listeners, which queue GdkEvents, then
// drains that queue through DispatchEvent. On loss it calls ConnectionLost and returns
// G_SOURCE_REMOVE, so GLib drops the source.
gboolean SourceDispatch(GSource* base, GSourceFunc, gpointer) {
  auto* source = reinterpret_cast<TGdkConnectionSource*>(base);
  if (!source->lost && wl_display_dispatch_pending(source->display) < 0) source->lost = true;
  if (source->lost) {
    // GDK must not touch the dead connection's events again: it would end the process.
    source->owner->ConnectionLost();
    return G_SOURCE_REMOVE;
  }
  // Clears the poll result so a stale value does not make the next check answer ready.
  source->pfd.revents = 0;
  while (GdkEvent* event = gdk_display_get_event(source->gdkDisplay)) {
    DispatchEvent(event, source->owner);
    gdk_event_free(event);
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kSourceFuncs = {SourcePrepare, SourceCheck, SourceDispatch, nullptr, nullptr, nullptr};

// GDK's event source of the display, found by its name among the sources made since `after`.
GSource* FindGdkSource(guint after, guint before) {
  for (guint id = after + 1; id < before; ++id) {
    GSource* source = g_main_context_find_source_by_id(nullptr, id);
    if (source == nullptr) continue;
    const char* name = g_source_get_name(source);
    if (name != nullptr && std::strncmp(name, "GDK Wayland Event source", 24) == 0) return source;
  }
  return nullptr;
}

// Attaches an idle source and destroys it at once, only to learn the id GLib hands out at this
// point. The constructor takes one mark before gtk_init_check and one after, which brackets the
// sources GTK creates.
guint MarkSourceId() {
  GSource* mark = g_idle_source_new();
  const guint id = g_source_attach(mark, nullptr);
  g_source_destroy(mark);
  g_source_unref(mark);
  return id;
}

}  // namespace

TGtkLayerSurface::TGtkLayerSurface(IApplication& application,
                                   std::function<bool()> userInputAllowed)
    : application_(application), userInputAllowed_(std::move(userInputAllowed)) {
  const guint before = MarkSourceId();
  // With only the Wayland backend allowed, gtk_init_check fails rather than falling back to
  // another display system.
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(nullptr, nullptr)) {
    throw Exception("GTK cannot open the Wayland display for ZEM's window");
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) {
    throw Exception("GTK does not run on the Wayland display: ZEM cannot show its window there");
  }
  if (!gtk_layer_is_supported()) {
    throw Exception(
        "The Wayland compositor offers no layer shell (zwlr_layer_shell_v1): ZEM "
        "cannot place its window");
  }
  // Installed before the source swap, so every queued GDK event passes the input filter whichever
  // source drains it.
  gdk_event_handler_set(DispatchEvent, this, nullptr);
  // When GDK's source is not found, GDK keeps its own watch and connectionSource_ stays null; the
  // destructor checks for that.
  if (GSource* gdkSource = FindGdkSource(before, MarkSourceId())) {
    gdkSource_ = g_source_ref(gdkSource);  // GDK still reads it: keep its memory
    // Destroying the source stops GLib from calling it, and the reference taken just above keeps
    // its memory alive for GDK.
    g_source_destroy(gdkSource_);
    connectionSource_ = g_source_new(&kSourceFuncs, sizeof(TGdkConnectionSource));
    auto* source = reinterpret_cast<TGdkConnectionSource*>(connectionSource_);
    source->gdkDisplay = display;
    source->display = gdk_wayland_display_get_wl_display(display);
    // Watches the Wayland socket for input, error and hang-up; revents starts at zero.
    source->pfd = {wl_display_get_fd(source->display), G_IO_IN | G_IO_ERR | G_IO_HUP, 0};
    source->reading = false;
    source->lost = false;
    source->owner = this;
    g_source_add_poll(connectionSource_, &source->pfd);
    // Runs at GDK's event priority, so event handling keeps the same standing against redraws and
    // idle work that GDK's source had.
    g_source_set_priority(connectionSource_, GDK_PRIORITY_EVENTS);
    // Lets the source run again from a nested main loop started inside one of its handlers, such
    // as a modal dialog or an open menu.
    g_source_set_can_recurse(connectionSource_, TRUE);
    g_source_attach(connectionSource_, nullptr);
  }

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "zem-frame");
  // Together with the RGBA visual, when the screen offers one, this lets DrawFrame clear the hole
  // to full transparency.
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, visual);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  GtkWindow* window = GTK_WINDOW(window_);
  // Turns the window into a layer surface; every gtk_layer_* call below acts on the window set up
  // here.
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "zem");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  // With left and top anchored, the left and top margins are the offsets from the output's
  // top-left corner that ApplyBounds sets.
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  // Margins count from the output's edge, whatever panels reserve; and the keyboard stays with
  // the user's window, where the handheld's keys go.
  gtk_layer_set_exclusive_zone(window, -1);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  // A layout does not ask for its children's sizes: the window is as large as the form says.
  layout_ = gtk_layout_new(nullptr, nullptr);
  // The layout must ask for button and motion events, or the drag handlers connected below would
  // never be called.
  gtk_widget_add_events(layout_,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(layout_, "draw", G_CALLBACK(OnDrawFrame), this);
  g_signal_connect(layout_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(layout_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(layout_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  gtk_container_add(GTK_CONTAINER(window_), layout_);

  captionStrip_ = gtk_drawing_area_new();
  g_signal_connect(captionStrip_, "draw", G_CALLBACK(OnDrawCaption), this);
  // The caption strip sits at (FrameSide, 2) and the menu bar at (FrameSide, 20); LayOut sets
  // their widths.
  gtk_layout_put(GTK_LAYOUT(layout_), captionStrip_, TForm::FrameSide, kCaptionTop);

  menuBarWidget_ = gtk_menu_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(menuBarWidget_), "zem-menu");
  gtk_layout_put(GTK_LAYOUT(layout_), menuBarWidget_, TForm::FrameSide, kMenuBarTop);
  // Errors from menu commands go to the application, and clicks pass the same UserInputAllowed
  // gate that DispatchEvent uses.
  menu_ = std::make_unique<TGtkMenuBar>(
      menuBarWidget_, [this](const std::exception& error) { application_.ShowException(error); },
      [this] { return UserInputAllowed(); });
  gtk_widget_show_all(layout_);
  // Applies the default 1-by-1 bounds so the surface has a size and an input region before the
  // first SetBounds.
  ApplyBounds();
}

TGtkLayerSurface::~TGtkLayerSurface() {
  // The menu goes first, while its bar widget still exists, because its Clear destroys the bar's
  // children. The window follows.
  menu_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  // Puts back a handler that passes events straight to GTK, so GDK no longer holds this object's
  // pointer after it is gone.
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  if (connectionSource_ != nullptr) {
    g_source_destroy(connectionSource_);
    g_source_unref(connectionSource_);
  }
  // GDK's source is not given back: GDK keeps reading fields of it until the display goes.
}

void TGtkLayerSurface::Attach(TForm& form, TMenuItem& menuRoot) {
  // Until Attach, form_ is null and ReportBounds does nothing; calling Build again replaces the
  // old menu.
  form_ = &form;
  menu_->Build(menuRoot);
}

bool TGtkLayerSurface::UserInputAllowed() const {
  // Once the connection is lost, all input is refused; an empty callback counts as allowing input.
  return !lost_ && (!userInputAllowed_ || userInputAllowed_());
}

void TGtkLayerSurface::ConnectionLost() {
  // lost_ guards the callback, so OnConnectionLost runs at most once even if several paths report
  // the loss.
  if (lost_) return;
  lost_ = true;
  if (OnConnectionLost) OnConnectionLost();
}

void TGtkLayerSurface::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Width and height are clamped to between 1 and 32000, while left and top pass unchanged.
  // SetBounds(100, 50, 640, 480) stores {100, 50, 740, 530}, and a width of 0 becomes 1.
  const int32_t w = std::clamp(width, 1, kSizeLimit), h = std::clamp(height, 1, kSizeLimit);
  bounds_ = TRect{left, top, left + w, top + h};
  ApplyBounds();
}

// Margins from the corner of the output that holds the window's corner (the first output when
// none does), so that the window lies at its desktop position.
void TGtkLayerSurface::ApplyBounds() {
  // After the loss no GTK object is touched; bounds_ still holds the latest value.
  if (lost_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* chosen = nullptr;
  GdkRectangle origin{0, 0, 0, 0};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const TRect r{geometry.x, geometry.y, geometry.x + geometry.width,
                  geometry.y + geometry.height};
    // The first monitor is kept as a fallback and replaced by the first one containing the
    // window's top-left corner. With outputs at x 0 and 1920, each 1920 wide, and bounds_.left at
    // 2000, the second one is chosen and the left margin is 80.
    if (chosen == nullptr || r.Contains(bounds_.left, bounds_.top)) {
      const bool contains = r.Contains(bounds_.left, bounds_.top);
      chosen = monitor;
      origin = geometry;
      if (contains) break;
    }
  }
  // The surface is pinned to an output only when there is more than one, so a single output is
  // left as the compositor's default.
  if (chosen != nullptr && gdk_display_get_n_monitors(display) > 1) {
    gtk_layer_set_monitor(window, chosen);
  }
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, bounds_.left - origin.x);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, bounds_.top - origin.y);
  // Both the size request and the resize carry the new size, so the window takes it whether it
  // grew or shrank.
  gtk_widget_set_size_request(window_, bounds_.Width(), bounds_.Height());
  gtk_window_resize(window, bounds_.Width(), bounds_.Height());
  LayOut();
  // The input region is rebuilt after the size changes, since its starting rectangle is the whole
  // surface.
  ApplyInputRegion();
  gtk_widget_queue_draw(window_);
}

void TGtkLayerSurface::LayOut() {
  // The band spans the outer width minus both borders, never less than 1, so a very narrow window
  // still requests a positive size.
  const int bandWidth = std::max(1, bounds_.Width() - 2 * TForm::FrameSide);
  gtk_layout_set_size(GTK_LAYOUT(layout_), bounds_.Width(), bounds_.Height());
  gtk_widget_set_size_request(captionStrip_, bandWidth, kCaptionHeight);
  gtk_widget_set_size_request(menuBarWidget_, bandWidth, kMenuBarHeight);
}

// Input goes to the window only where it is drawn: the hole passes it to what lies below.
void TGtkLayerSurface::ApplyInputRegion() {
  // Starts from the whole surface, cuts it to shape_.outer when that is non-empty, then subtracts
  // a non-empty hole. All coordinates are relative to the surface, not the desktop.
  const cairo_rectangle_int_t all{0, 0, bounds_.Width(), bounds_.Height()};
  cairo_region_t* region = cairo_region_create_rectangle(&all);
  if (shape_.outer.Width() > 0 && shape_.outer.Height() > 0) {
    const cairo_rectangle_int_t outer{shape_.outer.left, shape_.outer.top, shape_.outer.Width(),
                                      shape_.outer.Height()};
    cairo_region_intersect_rectangle(region, &outer);
  }
  if (shape_.hole.Width() > 0 && shape_.hole.Height() > 0) {
    const cairo_rectangle_int_t hole{shape_.hole.left, shape_.hole.top, shape_.hole.Width(),
                                     shape_.hole.Height()};
    cairo_region_subtract_rectangle(region, &hole);
  }
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

void TGtkLayerSurface::SetShape(const TWindowShape& shape) {
  // The shape is stored even after the loss, so shape_ always holds the latest value.
  shape_ = shape;
  if (lost_) return;
  ApplyInputRegion();
  gtk_widget_queue_draw(window_);
}

void TGtkLayerSurface::SetVisible(bool visible) {
  // The flag is recorded before the lost_ check, like the other setters.
  visible_ = visible;
  if (lost_) return;
  if (visible) {
    gtk_widget_show_all(window_);
  } else {
    gtk_widget_hide(window_);
  }
}

void TGtkLayerSurface::MakeTopmost() {
  // The overlay layer lies above every ordinary window already.
}

void TGtkLayerSurface::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (lost_) return;
  gtk_window_set_title(GTK_WINDOW(window_), caption.c_str());
  // Only the strip is redrawn, because it draws caption_ itself.
  gtk_widget_queue_draw(captionStrip_);
}

void TGtkLayerSurface::SetStatusText(const std::string& text) {
  status_ = text;
  if (!lost_) gtk_widget_queue_draw(captionStrip_);
}

void TGtkLayerSurface::DrawFrame(cairo_t* cr) {
  cairo_save(cr);
  // The SOURCE operator replaces pixels instead of blending them. Painting transparent therefore
  // clears the surface, and the later transparent fill really punches out the hole. cairo_restore
  // brings the previous operator back.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  const TRect outer =
      shape_.outer.Width() > 0 ? shape_.outer : TRect{0, 0, bounds_.Width(), bounds_.Height()};
  cairo_rectangle(cr, outer.left, outer.top, outer.Width(), outer.Height());
  cairo_set_source_rgb(cr, kFrameColour[0], kFrameColour[1], kFrameColour[2]);
  cairo_fill(cr);
  if (shape_.hole.Width() > 0 && shape_.hole.Height() > 0) {
    cairo_rectangle(cr, shape_.hole.left, shape_.hole.top, shape_.hole.Width(),
                    shape_.hole.Height());
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void TGtkLayerSurface::DrawCaptionStrip(cairo_t* cr) {
  // Lays out from the left: the bold white caption from x 2, the status 12 pixels after the
  // caption's measured width, and the cross in the last 18 pixels. At width 400, text ends before
  // 378, the cross starts at 386, and a caption 100 pixels wide puts the status at 114.
  const int width = gtk_widget_get_allocated_width(captionStrip_);
  const int height = gtk_widget_get_allocated_height(captionStrip_);
  const int textRight = width - kCloseButtonWidth - 4;
  PangoLayout* layout = gtk_widget_create_pango_layout(captionStrip_, nullptr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, kTextPixelSize * PANGO_SCALE);

  // Limits the layout to the span from left to right, ending long text with an ellipsis, and
  // centres it vertically by its measured height. It returns the right edge of the text as drawn.
  auto show = [&](const std::string& text, int left, int right, bool bold, const double* rgb) {
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_width(layout, std::max(0, right - left) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
    cairo_move_to(cr, left, (height - textHeight) / 2.0);
    pango_cairo_show_layout(cr, layout);
    return left + textWidth;
  };
  const double white[] = {1, 1, 1};
  int used = caption_.empty() ? 2 : show(caption_, 2, textRight, true, white);
  // With no caption, the status starts at x 2 instead.
  const int statusLeft = caption_.empty() ? 2 : used + 12;
  // The status is left out when the caption has used up the room before the cross.
  if (!status_.empty() && statusLeft < textRight) {
    show(status_, statusLeft, textRight, false, kStatusColour);
  }
  show("\u00D7", width - kCloseButtonWidth + 4, width, true, white);  // the close cross
  // show reuses one font description and one layout for each text; both are freed here.
  pango_font_description_free(font);
  g_object_unref(layout);
}

// Takes surface coordinates. The top bit covers only the 2-pixel edge above the caption strip, so
// a press in the strip moves the window rather than resizing it; the other bits cover FrameSide
// pixels.
unsigned TGtkLayerSurface::EdgesAt(int32_t x, int32_t y) const {
  unsigned edges = 0;
  if (x < TForm::FrameSide) edges |= kLeft;
  if (x >= bounds_.Width() - TForm::FrameSide) edges |= kRight;
  if (y < kCaptionTop) edges |= kTop;
  if (y >= bounds_.Height() - TForm::FrameSide) edges |= kBottom;
  return edges;
}

TRect TGtkLayerSurface::ResizedBounds(const TRect& start, unsigned edges, int32_t dx, int32_t dy,
                                      TSize minimum) {
  TRect r = start;
  // Each selected edge moves by its delta but stops where the opposite edge would be closer than
  // the minimum. With start {0, 0, 300, 200}, the left bit and dx 280, left becomes min(280, 300 -
  // minimum.width).
  if (edges & kLeft) r.left = std::min(start.left + dx, start.right - minimum.width);
  if (edges & kRight) r.right = std::max(start.right + dx, start.left + minimum.width);
  if (edges & kTop) r.top = std::min(start.top + dy, start.bottom - minimum.height);
  if (edges & kBottom) r.bottom = std::max(start.bottom + dy, start.top + minimum.height);
  return r;
}

bool TGtkLayerSurface::ButtonPressed(const GdkEventButton& event) {
  // Double and triple presses arrive with other event types and start no drag; any button but the
  // first is ignored.
  if (event.button != 1 || event.type != GDK_BUTTON_PRESS) return false;
  const int32_t x = static_cast<int32_t>(std::floor(event.x));
  const int32_t y = static_cast<int32_t>(std::floor(event.y));
  const TRect strip{TForm::FrameSide, kCaptionTop, bounds_.Width() - TForm::FrameSide,
                    kCaptionTop + kCaptionHeight};
  // Borders are tested before the strip, so a corner or edge pixel always resizes. In the strip,
  // the last 18 pixels start a Close gesture and the rest start a Move.
  if ((dragEdges_ = EdgesAt(x, y)) != 0) {
    drag_ = TDrag::Resize;
  } else if (strip.Contains(x, y)) {
    drag_ = x >= strip.right - kCloseButtonWidth ? TDrag::Close : TDrag::Move;
  } else {
    return false;
  }
  // The press point in surface coordinates and the bounds at that moment are the fixed origin for
  // every later motion.
  pressX_ = event.x;
  pressY_ = event.y;
  dragStart_ = bounds_;
  return true;
}

// The event's point is in the window's coordinates, the window being where it was last put: the
// pointer's desktop position is that corner plus the point.
bool TGtkLayerSurface::PointerMoved(const GdkEventMotion& event) {
  // A Close gesture ignores motion, so it waits for the release.
  if (drag_ != TDrag::Move && drag_ != TDrag::Resize) return false;
  if ((event.state & GDK_BUTTON1_MASK) == 0) {  // the release went elsewhere
    drag_ = TDrag::None;
    return false;
  }
  // The pointer's desktop movement since the press. With the window first at left 100 and the
  // press at x 10, then moved to 130 with event.x 15, dx = floor(130 + 15 - 110) = 35.
  const int32_t dx =
      static_cast<int32_t>(std::floor(bounds_.left + event.x - (dragStart_.left + pressX_)));
  const int32_t dy =
      static_cast<int32_t>(std::floor(bounds_.top + event.y - (dragStart_.top + pressY_)));
  const TRect target = drag_ == TDrag::Move
                           ? TRect{dragStart_.left + dx, dragStart_.top + dy, dragStart_.right + dx,
                                   dragStart_.bottom + dy}
                           : ResizedBounds(dragStart_, dragEdges_, dx, dy, kMinimumDragSize);
  // A motion that changes nothing is still handled but neither reapplied nor reported.
  if (target == bounds_) return true;
  bounds_ = target;
  ApplyBounds();
  // The report runs through Guarded, so an exception thrown by the form is shown instead of
  // unwinding through GTK's C callback.
  Guarded([this] { ReportBounds(); });
  return true;
}

bool TGtkLayerSurface::ButtonReleased(const GdkEventButton& event) {
  // Releasing the first button ends any drag. Close fires only when both the press and the release
  // fall on the cross, which uses the same 18-pixel area that ButtonPressed tests.
  if (event.button != 1 || drag_ == TDrag::None) return false;
  const TDrag drag = drag_;
  drag_ = TDrag::None;
  const bool onClose = event.x >= bounds_.Width() - TForm::FrameSide - kCloseButtonWidth &&
                       event.x < bounds_.Width() - TForm::FrameSide && event.y >= kCaptionTop &&
                       event.y < kCaptionTop + kCaptionHeight;
  if (drag == TDrag::Close && onClose && OnClose) Guarded(OnClose);
  return true;
}

// Tells the model where the window is now. TForm takes a report that changes nothing as no change.
void TGtkLayerSurface::ReportBounds() {
  if (form_ == nullptr) return;
  // The move is reported before the resize, and each only when it differs from the form's current
  // values.
  if (bounds_.left != form_->Left() || bounds_.top != form_->Top()) {
    form_->UserMoved(bounds_.left, bounds_.top);
  }
  if (bounds_.Width() != form_->Width() || bounds_.Height() != form_->Height()) {
    form_->UserResized(bounds_.Width(), bounds_.Height());
  }
}

// Keeps every exception from leaving into GTK's C code; exceptions that are not std::exception are
// shown as a generic error.
void TGtkLayerSurface::Guarded(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  } catch (...) {
    application_.ShowException(Exception("Unknown error."));
  }
}
