#pragma once
// The message boxes a test finds open on the screen.
#include <QApplication>
#include <QList>
#include <QMessageBox>

namespace kv::test {

// The boxes open now, in the toolkit's order of top-level windows.
inline QList<QMessageBox*> OpenBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

} // namespace kv::test
