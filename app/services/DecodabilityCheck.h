#pragma once

#include "app/engine/WorkerThreads.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace aurel {

// The name the check's thread carries in the system's task list.
inline constexpr const char* kDecodabilityThreadName = "aurel-decodable";

// Whether a file gives any sound through the decoder (hasDecodableAudio), found off the
// GUI thread: opening a file and decoding its first block may take long (a large file on
// a slow disk, a network share that stopped answering), and the window goes on drawing
// and answering meanwhile.
//
// One check runs at a time, on a thread this object owns (a std::jthread with its stop
// token, in a worker set of its own); checks asked meanwhile wait in the order asked, on
// the GUI thread. Each answer is handed to the GUI thread and given there to the answer
// function of its request, unless the request's context object has gone since (the
// window that asked was closed): then nobody hears it, and the next check starts all
// the same.
//
// stop() (also from the destructor) closes the object: the checks still waiting are
// dropped, the one under way is asked to stop, waited for a bounded time and joined, and
// no answer is given after it, also one whose thread had posted it before. A check that
// outlasts the bound (a file that stopped answering) leaves its thread running: it is
// not detached but handed to the process's keeper of such threads (LeftRunningThreads),
// which joins it when it ends. That is safe to leave: the thread only reads its file,
// holds nothing of this object, and reports to nobody once stopped.
//
// GUI thread only: made, asked, stopped and destroyed there; answers come there. The
// check's thread touches nothing of this object: it holds a copy of the path, of the
// check function and its stop token, and posts its answer to the application object; a
// guarded pointer, read on the GUI thread, tells whether this object is still there to
// take it.
class DecodabilityCheck : public QObject {
    Q_OBJECT

public:
    // Checks one file (path in UTF-8) on the check's thread: true when it gives sound.
    // `stopRequested` turns true once nobody waits for the answer; a check may end early
    // then (its answer is dropped). Must keep no state of its own.
    using CheckFile = std::function<bool(const std::string& pathUtf8, const std::function<bool()>& stopRequested)>;
    // The answer to one request, on the GUI thread.
    using Answer = std::function<void(bool decodable)>;

    // How long stop() waits at most for the check under way, unless told otherwise: a
    // check reads only the first seconds of a file, and quitting must not wait long.
    static constexpr std::chrono::milliseconds kStopBound{500};

    // Checks with hasDecodableAudio.
    explicit DecodabilityCheck(QObject* parent = nullptr);
    // Checks with `check`.
    explicit DecodabilityCheck(CheckFile check, QObject* parent = nullptr);
    // stop().
    ~DecodabilityCheck() override;
    DecodabilityCheck(const DecodabilityCheck&) = delete;
    DecodabilityCheck& operator=(const DecodabilityCheck&) = delete;

    // The function of the checks that start from now on (tests hand in one they can hold).
    void setCheckFile(CheckFile check);

    // Asks whether the file at `path` gives sound; `answer` hears it on the GUI thread
    // while `context` lives. False, and no answer comes, once stop() ran.
    bool check(const QString& path, QObject* context, Answer answer);
    // Checks asked and not answered yet, the one under way included.
    int pending() const;
    // Closes the object (no check is taken after) and ends the check under way: its
    // thread is asked to stop, waited for at most `bound` and joined. True when no thread
    // of it is left running; false when the check outlasted the bound, and its thread went
    // to the keeper.
    bool stop(std::chrono::milliseconds bound = kStopBound);

private:
    struct Request {
        QString path;
        QPointer<QObject> context; // made on the GUI thread, read only there
        Answer answer;
    };

    // Starts the first waiting check on a new thread, when none runs.
    void startNext();
    // The body of a check's thread.
    static void run(const std::stop_token& token, const std::string& path, const CheckFile& check,
                    QObject* application, const QPointer<DecodabilityCheck>& self);
    // The answer of the check under way reached the GUI thread.
    void deliver(bool decodable);

    // Written and read on the GUI thread only.
    CheckFile check_;
    std::deque<Request> waiting_;
    std::optional<Request> underWay_;
    bool stopped_ = false;
    // The check's thread; one at a time, as startNext() starts none while one is under
    // way. Declared last: empty or stopped and joined before the other members go.
    detail::WorkerThreads threads_;
};

} // namespace aurel
