#pragma once

#include "Views/Tunnel/Controllers/WireGuardImport.h"

#include <QAbstractButton>
#include <QUrl>

class MenuRunner;
class QMimeData;

// The drop target for a WireGuard file: a dropped file is imported (the
// first one only), a click (or Space or Return, or a screen reader's press)
// opens the file panel, the context menu offers the file panel and the clipboard.
// Each import that produced a feedback reports it through `onFeedback`. A
// button, so a screen reader reads it as one and can press it.
class WireGuardDropZone : public QAbstractButton {
    Q_OBJECT
public:
    inline static const QString title = QStringLiteral("WireGuard-Datei hier ablegen");
    inline static const QString hint =
        QStringLiteral("Öffnet die Dateiauswahl. Rechtsklick: aus der Zwischenablage einfügen.");
    static constexpr int height = 74;

    // The context menu drops through `menus`, which must outlive the zone.
    WireGuardDropZone(WireGuardImport& import, MenuRunner& menus, WireGuardImport::Done onFeedback,
                      QWidget* parent = nullptr);

    bool isTargeted() const { return m_targeted; }
    // The file a drop of `data` imports: the first URL when it names a local
    // file; none otherwise (nothing is reported then).
    static std::optional<QString> droppedPath(const QMimeData& data);
    // What a drop does with its data; true when it took the drop.
    bool takeDrop(const QMimeData& data);
    // The context menu's choice `index`.
    void choose(int index);
    // A click: the file panel.
    void pick();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Return presses it as Space does, before the page's default action.
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    WireGuardImport& m_import;
    MenuRunner& m_menus;
    WireGuardImport::Done m_onFeedback;
    bool m_targeted = false;
    // Reached with Tab: then a focus ring shows where Space acts.
    bool m_keyboardFocus = false;
};
