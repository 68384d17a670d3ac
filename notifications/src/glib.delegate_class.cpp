// Delegate classes in GObject's type system: each registered class is a GObject subclass whose class
// structure carries the two delegate methods, so a call dispatches through the instance's class.
#include <glib-object.h>

#include <utility>

#include "korvo/notifications/notification.hpp"

namespace platform {
namespace {

// parent_class must stay the first member: GObject treats the start of a subclass's class
// structure as its parent's, which is what makes the casts in class_init and class_of work.
struct DelegateClassStruct {
    GObjectClass parent_class;
    WillPresentMethod will_present;
    DidReceiveMethod did_receive;
};

struct DelegateInstance {
    GObject parent_instance;
};

struct Methods {
    WillPresentMethod will_present;
    DidReceiveMethod did_receive;
};

// GObject runs this when the class is first used, not at registration, so class_data must outlive
// register_delegate_class.
void class_init(gpointer klass, gpointer class_data) {
    auto* methods = static_cast<const Methods*>(class_data);
    auto* cls = static_cast<DelegateClassStruct*>(klass);
    cls->will_present = methods->will_present;
    cls->did_receive = methods->did_receive;
}

DelegateClassStruct* class_of(void* instance) {
    return reinterpret_cast<DelegateClassStruct*>(G_OBJECT_GET_CLASS(instance));
}

}  // namespace

common::result<DelegateClass> register_delegate_class(const std::string& name, WillPresentMethod will_present,
                                                      DidReceiveMethod did_receive) {
    // Asked first because type names are unique in the whole process; a taken name becomes an
    // ordinary failure here.
    if (g_type_from_name(name.c_str()) != 0) return common::fail("a class named " + name + " is already registered");
    // The type system keeps class data for the life of the process, like the class itself.
    auto* methods = new Methods{will_present, did_receive};
    const GTypeInfo info{
        sizeof(DelegateClassStruct), nullptr, nullptr, class_init, nullptr, methods,
        sizeof(DelegateInstance),    0,       nullptr, nullptr,
    };
    GType type = g_type_register_static(G_TYPE_OBJECT, name.c_str(), &info, GTypeFlags(0));
    // No type holds the methods after a refusal, so they are freed here.
    if (type == 0) {
        delete methods;
        return common::fail("the type system refused the class " + name);
    }
    return DelegateClass{static_cast<std::uintptr_t>(type)};
}

std::optional<DelegateClass> find_delegate_class(const std::string& name) {
    GType type = g_type_from_name(name.c_str());
    // Zero means an unknown name. The second test turns away types such as "gint", which
    // g_object_new cannot create.
    if (type == 0 || !g_type_is_a(type, G_TYPE_OBJECT)) return std::nullopt;
    return DelegateClass{static_cast<std::uintptr_t>(type)};
}

// g_object_new returns one reference, which adopt takes over without adding another.
DelegateRef new_delegate(DelegateClass cls) {
    return DelegateRef::adopt(g_object_new(static_cast<GType>(cls.type), nullptr));
}

DelegateRef DelegateRef::adopt(void* instance) {
    DelegateRef ref;
    ref.instance_ = instance;
    return ref;
}

DelegateRef::DelegateRef(const DelegateRef& other) : instance_(other.instance_) {
    if (instance_ != nullptr) g_object_ref(instance_);
}

DelegateRef& DelegateRef::operator=(const DelegateRef& other) {
    // The copy takes its own reference to the new instance; after the swap it holds the old one
    // and releases it at the end of the block.
    if (this != &other) {
        DelegateRef copy(other);
        std::swap(instance_, copy.instance_);
    }
    return *this;
}

// The source is left null, so just one of the two destructors drops the reference.
DelegateRef::DelegateRef(DelegateRef&& other) noexcept : instance_(std::exchange(other.instance_, nullptr)) {}

// The old instance passes to `other` and is released when that is destroyed or assigned again, not
// here.
DelegateRef& DelegateRef::operator=(DelegateRef&& other) noexcept {
    std::swap(instance_, other.instance_);
    return *this;
}

DelegateRef::~DelegateRef() {
    if (instance_ != nullptr) g_object_unref(instance_);
}

std::string DelegateRef::class_name() const {
    return instance_ == nullptr ? std::string() : std::string(G_OBJECT_TYPE_NAME(instance_));
}

// With an empty reference, or a class whose method is null, the completion is destroyed without
// being called.
void DelegateRef::will_present(const DeliveredNotification& notification, PresentationCompletion completion) const {
    if (instance_ == nullptr) return;
    if (WillPresentMethod method = class_of(instance_)->will_present)
        method(*this, notification, std::move(completion));
}

void DelegateRef::did_receive(const NotificationResponse& response, ResponseCompletion completion) const {
    if (instance_ == nullptr) return;
    if (DidReceiveMethod method = class_of(instance_)->did_receive) method(*this, response, std::move(completion));
}

}  // namespace platform
