/*
 * Plays the part of a notification centre in memory, with one mutex guarding the scripted answers,
 * the authorization status and the recorded requests. A query copies what it needs under the lock,
 * wraps it with the completion in a callable and passes that to deliver, which runs, drops,
 * repeats, holds or moves it to a thread as the script says. Completions run with the lock
 * released, so they may call back into the centre. Scripts and the status have to be set before
 * the query they are meant for.
 */
#include "in_process_notification_center.hpp"

#include <utility>

namespace platform {

InProcessNotificationCenter::~InProcessNotificationCenter() {
    // The threads are taken out under the lock but joined without it: a completion still running
    // on one of them may need the mutex, and joining while holding it would then deadlock.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(answering_threads_);
    }
    for (std::thread& thread : threads) thread.join();
}

// `call` owns the completion; scripted answers decide how often, where and whether it runs.
template <class Call>
void InProcessNotificationCenter::deliver(Answer answer, Call call) {
    // Callers have released the mutex before they get here. The direct cases run the completion on
    // the caller's own thread, and the last two take the lock just to store a thread or a
    // callable.
    switch (answer) {
        case Answer::answer:
            call();
            break;
        case Answer::never_answer_and_release:
            break;  // `call` and the completion inside it are destroyed on return
        case Answer::answer_twice:
            call();
            call();
            break;
        case Answer::answer_from_other_thread: {
            std::lock_guard lock(mutex_);
            answering_threads_.emplace_back([call = std::move(call)]() mutable { call(); });
            break;
        }
        case Answer::hold: {
            std::lock_guard lock(mutex_);
            held_.emplace_back(std::move(call));
            break;
        }
    }
}

void InProcessNotificationCenter::request_authorization(std::uint64_t options, AuthorizationCompletion completion) {
    Answer answer;
    bool granted;
    {
        std::lock_guard lock(mutex_);
        last_options_ = options;
        // Only a request made while the status is undecided counts as a prompt, and it settles the
        // status. A second request therefore leaves prompts_ at 1 and answers from the status
        // already there.
        if (status_ == authorization_not_determined) {
            ++prompts_;
            status_ = user_allows_ ? authorization_authorized : authorization_denied;
        }
        granted = is_granted(status_);
        answer = authorization_answer_;
    }
    // The answer is captured by value, so a held or threaded completion reports the decision as it
    // stood at the request, even if the status is changed before it runs.
    deliver(answer, [completion = std::move(completion), granted] { completion(granted, std::nullopt); });
}

void InProcessNotificationCenter::get_notification_settings(SettingsCompletion completion) {
    Answer answer;
    NotificationSettings settings;
    {
        std::lock_guard lock(mutex_);
        settings.authorization_status = status_;
        answer = settings_answer_;
    }
    deliver(answer, [completion = std::move(completion), settings] { completion(settings); });
}

void InProcessNotificationCenter::add_request(NotificationRequest request) {
    std::lock_guard lock(mutex_);
    // The full record gets a copy first, because the request is moved into one of the other two
    // lists afterwards. A request with a trigger waits as pending; one without counts as delivered
    // at once.
    added_.push_back(request);
    if (request.trigger)
        pending_.push_back(std::move(request));
    else
        delivered_.push_back(std::move(request));
}

void InProcessNotificationCenter::remove_all_pending_requests() {
    std::lock_guard lock(mutex_);
    // Only the pending list is emptied; the record of added requests and the delivered ones stay.
    // The counter goes up even when nothing was pending.
    pending_.clear();
    ++removals_;
}

void InProcessNotificationCenter::set_delegate(std::optional<NotificationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::vector<NotificationRequest> InProcessNotificationCenter::pending_requests() {
    std::lock_guard lock(mutex_);
    return pending_;
}

void InProcessNotificationCenter::script_authorization(Answer answer) {
    std::lock_guard lock(mutex_);
    authorization_answer_ = answer;
}

void InProcessNotificationCenter::script_settings(Answer answer) {
    std::lock_guard lock(mutex_);
    settings_answer_ = answer;
}

void InProcessNotificationCenter::set_authorization_status(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

AuthorizationStatus InProcessNotificationCenter::authorization_status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void InProcessNotificationCenter::set_user_choice(bool allow) {
    std::lock_guard lock(mutex_);
    user_allows_ = allow;
}

int InProcessNotificationCenter::prompts_shown() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void InProcessNotificationCenter::answer_held() {
    // The held calls are swapped out and run after the lock is released. A completion that asks
    // the centre again can thus take the mutex, and if that new query is held too, it lands in the
    // emptied held_ and waits for the next call.
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (auto& call : held) call();
}

void InProcessNotificationCenter::release_held() {
    // Declared outside the locked block so that the completions are destroyed after the mutex is
    // released; whatever their destructors do cannot block on it.
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
}

std::size_t InProcessNotificationCenter::held_count() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

std::vector<NotificationRequest> InProcessNotificationCenter::added_requests() const {
    std::lock_guard lock(mutex_);
    return added_;
}

std::vector<NotificationRequest> InProcessNotificationCenter::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

int InProcessNotificationCenter::pending_removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

std::optional<NotificationDelegate> InProcessNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::uint64_t InProcessNotificationCenter::last_authorization_options() const {
    std::lock_guard lock(mutex_);
    return last_options_;
}

}  // namespace platform
