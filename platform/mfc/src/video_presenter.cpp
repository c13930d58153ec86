// The on-screen side of the system video renderer: a widget inside the window
// given as the renderer's owner, showing each frame scaled into the window
// position. Frames arrive on the streaming thread; the widget lives on the UI
// thread and only repaints from the last frame kept here.
#include <dshow/system/video_presenter.h>

#include "ui.h"
#include "window_table.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>

namespace selvane::mfc {
namespace {

// The frame shared between the renderer's thread and the widget.
struct SharedFrame {
  std::mutex lock;
  QImage image;
};

class CVideoWidget : public QWidget {
public:
  CVideoWidget(QWidget* parent, std::shared_ptr<SharedFrame> frame) : QWidget(parent), m_frame(std::move(frame)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(m_frame->lock);
    if (m_frame->image.isNull())
      painter.fillRect(rect(), Qt::black);
    else
      painter.drawImage(rect(), m_frame->image);
  }

private:
  std::shared_ptr<SharedFrame> m_frame;
};

// Bottom-up rows without padding, 16, 24 or 32 bits, as a top-down image.
QImage ToImage(const BITMAPINFOHEADER& h, const BYTE* rows) {
  const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool bottomUp = h.biHeight > 0;
  if (width <= 0 || height <= 0 || !rows) return {};
  QImage image(width, height, QImage::Format_RGB32);
  const int bpp = h.biBitCount / 8;
  if (bpp != 2 && bpp != 3 && bpp != 4) return {};
  const size_t stride = static_cast<size_t>(width) * bpp;
  for (int y = 0; y < height; ++y) {
    const BYTE* src = rows + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, src += bpp) {
      if (bpp == 2) {  // RGB555
        const unsigned v = src[0] | (src[1] << 8);
        dst[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
      } else {
        dst[x] = qRgb(src[2], src[1], src[0]);
      }
    }
  }
  return image;
}

class CScreenPresenter : public IVideoPresenter {
public:
  CScreenPresenter() : m_frame(std::make_shared<SharedFrame>()) {}
  ~CScreenPresenter() override {
    QPointer<QWidget> widget = m_widget;
    if (HaveUi()) PostToUi([widget] { delete widget.data(); });
  }

  void SetOwner(HWND owner) override {
    if (!HaveUi()) return;
    RunOnUi([&] {
      QWidget* parent = owner ? WidgetOf(owner) : nullptr;
      if (!parent) {
        if (m_widget) m_widget->hide();
        return;
      }
      if (!m_widget) {
        m_widget = new CVideoWidget(parent, m_frame);
      } else if (m_widget->parentWidget() != parent) {
        m_widget->setParent(parent);
      }
      m_widget->setGeometry(m_left, m_top, m_width, m_height);
      m_widget->setVisible(m_visible);
    });
  }

  void SetWindowStyle(LONG) override {}

  void SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    m_left = left, m_top = top, m_width = width, m_height = height;
    if (!HaveUi()) return;
    RunOnUi([&] {
      if (m_widget) m_widget->setGeometry(left, top, width, height);
    });
  }

  void SetVisible(bool visible) override {
    m_visible = visible;
    if (!HaveUi()) return;
    RunOnUi([&] {
      if (m_widget) m_widget->setVisible(visible);
    });
  }

  void SetForeground() override {
    if (!HaveUi()) return;
    RunOnUi([&] {
      if (m_widget) m_widget->raise();
    });
  }

  void SetMessageDrain(HWND) override {}
  void NotifyOwnerMessage(HWND, LONG, LONG_PTR, LONG_PTR) override {}

  void Present(const BITMAPINFOHEADER& header, const BYTE* rows) override {
    QImage image = ToImage(header, rows);
    {
      std::lock_guard<std::mutex> lock(m_frame->lock);
      m_frame->image = std::move(image);
    }
    if (!HaveUi()) return;
    QPointer<QWidget> widget = m_widget;
    PostToUi([widget] {
      if (widget) widget->update();
    });
  }

private:
  std::shared_ptr<SharedFrame> m_frame;
  QPointer<QWidget> m_widget;  // touched on the UI thread only
  LONG m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  bool m_visible = false;
};

IVideoPresenter* MakeScreenPresenter() { return new CScreenPresenter(); }

// Installed when the framework is loaded, before any renderer is made.
const bool g_installed = [] {
  DShowSetVideoPresenterFactory(&MakeScreenPresenter);
  return true;
}();

}  // namespace
}  // namespace selvane::mfc
