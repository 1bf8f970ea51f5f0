#pragma once

#include "AppCore/TriggerKind.h"
#include "DurududOzo/ProtectCamera.h"
#include "Views/Kit/Binding.h"

#include <QAbstractButton>
#include <QWidget>

// The trigger kinds a console camera has switched on, as chips that turn
// on and off, in wrapping rows. Kinds the camera does not offer are not
// shown; the selection is written through the binding on every tap.
class TriggerChips : public QWidget {
    Q_OBJECT
public:
    // `regular` in the wizard; `small`, left-aligned and tighter, on the
    // camera page of the settings window.
    enum class Size { regular, small };

    TriggerChips(const ProtectCamera& camera, Binding<TriggerKindSet> selection, Size size = Size::regular,
                 QWidget* parent = nullptr);

    // The chip of `kind`, or none when the camera does not offer it.
    QAbstractButton* chip(TriggerKind kind) const;

private:
    Binding<TriggerKindSet> m_selection;
};
