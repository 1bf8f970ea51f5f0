#pragma once

#include <QObject>

// Tells when the wall clock was set (by the user, NTP stepping it, a
// time-zone daemon). Observers connect to `clockChanged`, which arrives on
// the main thread; this base announces nothing by itself.
class ClockChangeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClockChangeSource() override = default;

signals:
    void clockChanged();
};
