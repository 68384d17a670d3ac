#pragma once
// Notification delegates as run-time classes: a class is registered by name in the platform's type
// system (GObject here) with two methods, and the centre calls those methods on an instance it is
// given. Instances are reference-counted platform objects, reached through DelegateRef.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace platform {

// A button a notification offers besides the click on it; a press comes back as a response carrying
// `identifier`.
struct NotificationAction {
    std::string identifier;
    std::string title;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// What the centre hands the delegate about a notification.
struct DeliveredNotification {
    std::string request_identifier;
    std::string title;
    std::string body;
    std::optional<nlohmann::json> user_info;  // exactly as posted
    std::vector<NotificationAction> actions;  // exactly as posted
};

// The user's response to a notification; a plain click carries default_action_identifier.
inline constexpr const char* default_action_identifier = "default";
struct NotificationResponse {
    DeliveredNotification notification;
    std::string action_identifier;
};

// Presentation options a delegate may give for a notification arriving while the app is in front.
inline constexpr std::uint64_t presentation_badge = 1;
inline constexpr std::uint64_t presentation_sound = 2;
inline constexpr std::uint64_t presentation_list = 8;
inline constexpr std::uint64_t presentation_banner = 16;
// Banner, list and sound, no badge: how a notification shows while the app is in front, and how it
// shows when no delegate decides.
inline constexpr std::uint64_t full_presentation = presentation_banner | presentation_list | presentation_sound;
static_assert(full_presentation == 26);

using PresentationCompletion = std::function<void(std::uint64_t options)>;
using ResponseCompletion = std::function<void()>;

class DelegateRef;
using WillPresentMethod = void (*)(const DelegateRef& self, const DeliveredNotification& notification,
                                   PresentationCompletion completion);
using DidReceiveMethod = void (*)(const DelegateRef& self, const NotificationResponse& response,
                                  ResponseCompletion completion);

// A registered delegate class (a GType).
struct DelegateClass {
    std::uintptr_t type = 0;
};

// A strong reference to one delegate instance. Copies share the instance.
class DelegateRef {
  public:
    DelegateRef() = default;
    DelegateRef(const DelegateRef& other);
    DelegateRef& operator=(const DelegateRef& other);
    DelegateRef(DelegateRef&& other) noexcept;
    DelegateRef& operator=(DelegateRef&& other) noexcept;
    ~DelegateRef();

    explicit operator bool() const { return instance_ != nullptr; }
    void* instance() const { return instance_; }
    // Takes over a reference the caller already owns.
    static DelegateRef adopt(void* instance);

    std::string class_name() const;
    void will_present(const DeliveredNotification& notification, PresentationCompletion completion) const;
    void did_receive(const NotificationResponse& response, ResponseCompletion completion) const;

  private:
    void* instance_ = nullptr;
};

// Registers a new delegate class. Fails with "a class named {} is already registered" when the name
// is taken; registering is not idempotent, callers guard it themselves.
common::result<DelegateClass> register_delegate_class(const std::string& name, WillPresentMethod will_present,
                                                      DidReceiveMethod did_receive);
// The class registered under the name, if any.
std::optional<DelegateClass> find_delegate_class(const std::string& name);
// A new instance of a registered class.
DelegateRef new_delegate(DelegateClass cls);

}  // namespace platform
