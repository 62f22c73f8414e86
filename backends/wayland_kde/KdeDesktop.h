#pragma once

#include <memory>
#include <string>

#include "platform/Desktop.h"

class QSocketNotifier;
class TGtkLayerSurface;
class TQtApplication;
class TQtWindowSurface;
class TWaylandConnection;
class TKdeInputSynth;
class TKWinActiveLayout;
class TKdeScreenReader;

// KDE Plasma's KWin: input through KWin's fake input protocol, the screen through its ScreenShot2
// D-Bus interface. The window is a layer surface on the overlay layer (GTK), placed where the form
// says, its hole click-through to the native window below, when KWin offers the layer shell;
// otherwise the Qt frame on XWayland, managed by KWin (which places it exactly where the form
// says, but whose hole takes the clicks).
class TKdeDesktop : public IDesktop {
 public:
  // Creates the application object.
  TKdeDesktop(int argc, char** argv);
  ~TKdeDesktop() override;

  // Raises Exception when no compositor answers, it does not offer fake input to this program, or
  // the screen cannot be read.
  void Open() override;
  IApplication& Application() override;
  IInputSynth& Input() override;
  IScreenReader& Screen() override;
  IWindowSurface& Surface() override;
  void AttachWindow(TForm& form, TMenuItem& menuRoot) override;
  std::string Description() override;

 private:
  // The compositor has spoken or gone: handle its events, and end the program when it is gone.
  void ConnectionReadable();
  // A connection to the compositor is gone: say why, once, and end the program.
  void CompositorLost(const std::string& reason);

  std::unique_ptr<TQtApplication> application_;  // first: it goes last
  std::unique_ptr<TWaylandConnection> connection_;
  std::unique_ptr<TKWinActiveLayout> activeLayout_;  // the input asks it: it goes after the input
  std::unique_ptr<TKdeInputSynth> input_;
  std::unique_ptr<TKdeScreenReader> screen_;
  std::unique_ptr<TGtkLayerSurface> layerSurface_;  // one of these two is the window
  std::unique_ptr<TQtWindowSurface> qtSurface_;
  std::unique_ptr<QSocketNotifier> watcher_;
  bool lost_ = false;
};

// Whether the compositor at WAYLAND_DISPLAY offers KWin's fake input to this program (it does so
// only to programs whose desktop entry asks for it).
bool KdeCompositorSupported();
