#pragma once

class SecretJobThread;

// libsecret, which qtkeychain loads at run time, keeps one connection to the
// Secret Service for the whole process, with the session every secret
// travels in. A restarted service (a new session, an updated package) knows
// neither that session nor anything else of the old one, so each later call
// fails ("The session wrapping the secret does not exist") while the
// service itself answers, and libsecret does not notice. The process
// therefore remembers which instance of the service (its unique name on the
// bus) that connection belongs to, once for the process under one lock; any
// thread may call.
namespace LibsecretConnection {

// Before a job, and after one that may have gone to a service no longer
// there: when another instance of the Secret Service answers than the one
// the connection was made with, drops that connection (its next job
// connects afresh, opens a new session and looks the collection up again)
// and says so. The drop is queued on the job thread ahead of the next job.
// Nothing is dropped when qtkeychain works without libsecret.
bool followRestart(SecretJobThread& jobs);

} // namespace LibsecretConnection
