#pragma once
// A notification centre that lives entirely inside the process, for tests of the code above the
// centre. Every request is recorded; how the two completions answer is scripted per call.
#include <mutex>
#include <thread>
#include <vector>

#include "korvo/notifications/centre.hpp"

namespace platform {

class InProcessNotificationCenter final : public NotificationCenter {
  public:
    enum class Answer {
        answer,                    // call the completion once, inside the call
        never_answer_and_release,  // destroy the completion without calling it
        answer_twice,              // call it twice in a row
        answer_from_other_thread,  // call it once from a thread of the centre's own
        hold,                      // keep it until answer_held or release_held
    };

    ~InProcessNotificationCenter() override;

    void script_authorization(Answer answer);
    void script_settings(Answer answer);
    void set_authorization_status(AuthorizationStatus status);
    AuthorizationStatus authorization_status() const;
    // What the user would choose if asked while undecided.
    void set_user_choice(bool allow);
    int prompts_shown() const;

    // Calls, then destroys, every held completion; or destroys them unanswered.
    void answer_held();
    void release_held();
    std::size_t held_count() const;

    std::vector<NotificationRequest> added_requests() const;
    std::vector<NotificationRequest> delivered() const;
    int pending_removals() const;
    std::optional<NotificationDelegate> delegate() const;

    void request_authorization(std::uint64_t options, AuthorizationCompletion completion) override;
    void get_notification_settings(SettingsCompletion completion) override;
    void add_request(NotificationRequest request) override;
    void remove_all_pending_requests() override;
    void set_delegate(std::optional<NotificationDelegate> delegate) override;
    std::vector<NotificationRequest> pending_requests() override;

    std::uint64_t last_authorization_options() const;

  private:
    template <class Call>
    void deliver(Answer answer, Call call);

    mutable std::mutex mutex_;
    Answer authorization_answer_ = Answer::answer;
    Answer settings_answer_ = Answer::answer;
    AuthorizationStatus status_ = authorization_not_determined;
    bool user_allows_ = true;
    int prompts_ = 0;
    std::uint64_t last_options_ = 0;
    std::vector<std::function<void()>> held_;
    std::vector<NotificationRequest> added_;
    std::vector<NotificationRequest> pending_;
    std::vector<NotificationRequest> delivered_;
    int removals_ = 0;
    std::optional<NotificationDelegate> delegate_;
    std::vector<std::thread> answering_threads_;
};

}  // namespace platform
