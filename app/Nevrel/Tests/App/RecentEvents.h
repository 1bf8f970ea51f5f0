#pragma once

#include <QStringList>

class RunningShell;

// The recent events of a running shell, as they are kept and as the status
// panel shows them.
namespace RecentEvents {

// The kind lines of the event log's records, newest first.
QStringList recorded(RunningShell& running);
// The texts of the status panel, opened if it is not: each label's text and
// tool tip (a line cut short keeps its whole text in its tool tip).
QStringList inPanel(RunningShell& running);

} // namespace RecentEvents
