#include "app/shell/DarkTitlebarFilter.h"

#include "platform/ui/DarkCaption.h"

#include <QDialog>
#include <QEvent>
#include <QWindow>

namespace aurel::style {

DarkTitlebarFilter::DarkTitlebarFilter(QObject* parent)
    : DarkTitlebarFilter(parent, DarkCaption::create())
{
}

DarkTitlebarFilter::DarkTitlebarFilter(QObject* parent, std::unique_ptr<DarkCaption> caption)
    : QObject(parent)
    , caption(std::move(caption))
{
}

DarkTitlebarFilter::~DarkTitlebarFilter() = default;

bool DarkTitlebarFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !caption)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog)
        return false;
    // The window handle, not winId(): asking for a native id would turn a widget into a
    // native window of its own. A dialog that has none yet keeps the default caption.
    if (QWindow* window = dialog->windowHandle())
        caption->apply(window);
    // Best effort: the dialog shows whether or not the caption could be darkened.
    return false;
}

} // namespace aurel::style
