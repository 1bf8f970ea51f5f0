#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QList>
#include <QPointer>

class TokenSegmented;

// The segmented control as a screen reader is told of it: a group of one
// button per segment, labelled with the segment's title, the chosen one
// selected. While the control has the keyboard, the chosen segment (the
// first while none is) is the one that holds it.
class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(TokenSegmented* control);
    ~SegmentedAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The segment that holds the keyboard while the control has it.
    int focusedSegment() const;

private:
    TokenSegmented* control() const;

    mutable QList<QAccessible::Id> m_segments;
};

// One segment of a segmented control.
class SegmentAccessible
    : public QAccessibleInterface
    , public QAccessibleActionInterface {
public:
    SegmentAccessible(TokenSegmented* control, int index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The control while it is there and has this segment.
    TokenSegmented* control() const;

    QPointer<TokenSegmented> m_control;
    int m_index;
};
