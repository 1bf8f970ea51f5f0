#pragma once

#include "Platform/ProgramRunner.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// Starts no program: notes each run as "<executable> <arguments>" (from any
// thread) and answers with `outcome`. `gone` runs when it is destroyed.
class FakeProgramRunner : public ProgramRunner {
public:
    ~FakeProgramRunner() override
    {
        if (gone)
            gone();
    }

    ProgramRunOutcome run(const QString& executable, const QStringList& arguments, const QString&, double,
                          const std::shared_ptr<ProgramCancellation>&) const override
    {
        QMutexLocker locker(&m_mutex);
        m_runs << (QStringList{executable} + arguments).join(QLatin1Char(' '));
        return outcome;
    }

    QStringList runs() const
    {
        QMutexLocker locker(&m_mutex);
        return m_runs;
    }

    ProgramRunOutcome outcome;
    std::function<void()> gone;

private:
    mutable QMutex m_mutex; // guards m_runs
    mutable QStringList m_runs;
};
