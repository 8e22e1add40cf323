#include "app/shell/DarkTitlebarFilter.h"

#include "app/shell/DarkDialogs.h"
#include "platform/ui/DarkCaption.h"

#include <QDialog>
#include <QFileDialog>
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
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog)
        return false;
    // A file dialog opened over a panel takes the panel's style sheets too, whose dark
    // background would leave the default dark names of its lists unreadable: its own
    // sheet, which goes before every sheet it takes from above, gives them light names.
    if (qobject_cast<QFileDialog*>(dialog) && dialog->styleSheet() != fileDialogQss())
        dialog->setStyleSheet(fileDialogQss());
    // The window handle, not winId(): asking for a native id would turn a widget into a
    // native window of its own. A dialog that has none yet keeps the default caption.
    if (!caption)
        return false;
    if (QWindow* window = dialog->windowHandle())
        caption->apply(window);
    // Best effort: the dialog shows whether or not the caption could be darkened.
    return false;
}

} // namespace aurel::style
