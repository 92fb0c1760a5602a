#pragma once

// Owning holders for GStreamer and GLib references. Every reference the voice engine and the
// sound player own lives in one of these, so none is released by hand and none is used after it
// went. A pointer GStreamer only lends ("transfer none": a callback's arguments, a pad template,
// a promise's reply) stays a plain pointer; a holder takes a reference of its own with ref().
//
// Header-only and GStreamer/GLib only: the core library is built without GStreamer, and only the
// modules that link it include this.

#include <glib-object.h>
#include <gst/gst.h>

// Holds one reference to a T and gives it back with `Release` when it goes. `AddRef` is what
// ref() uses to take a reference of its own to a borrowed pointer (nothing: the type has none).
template <typename T, auto Release, auto AddRef = nullptr>
class GstOwned {
public:
    GstOwned() = default;
    GstOwned(decltype(nullptr)) noexcept {}
    GstOwned(GstOwned&& other) noexcept : p_(other.release()) {}
    GstOwned& operator=(GstOwned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    GstOwned(const GstOwned&) = delete;
    GstOwned& operator=(const GstOwned&) = delete;
    ~GstOwned() { reset(); }

    // Takes over a reference that was handed over ("transfer full").
    [[nodiscard]] static GstOwned adopt(T* p) noexcept {
        GstOwned owned;
        owned.p_ = p;
        return owned;
    }
    // Takes a reference of its own to a pointer that is only lent ("transfer none").
    [[nodiscard]] static GstOwned ref(T* p) {
        GstOwned owned;
        if (p) owned.p_ = static_cast<T*>(AddRef(p));
        return owned;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Hands the reference to whoever frees it from now on (a "transfer full" argument, a
    // destroy notify).
    [[nodiscard]] T* release() noexcept {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(T* p = nullptr) noexcept {
        T* old = p_;
        p_ = p;
        if (old) Release(old);
    }
    // For an out-parameter that hands over a reference (GError**, gchar**, g_object_get of an
    // object or boxed property): whatever was held goes first.
    T** out() noexcept {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

namespace gst_ref_detail {
// Mini objects count their references in GstMiniObject; their own unref functions are static
// inline in GStreamer's headers, so these stand in for them with one definition for every module.
template <typename T>
inline void unrefMini(T* p) {
    gst_mini_object_unref(GST_MINI_OBJECT_CAST(p));
}
template <typename T>
inline T* refMini(T* p) {
    return reinterpret_cast<T*>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)));
}
}  // namespace gst_ref_detail

// GstObject and what derives from it: elements, bins, pads, buses, factories, transceivers.
template <typename T>
using GstRef = GstOwned<T, gst_object_unref, gst_object_ref>;
using GstElementRef = GstRef<GstElement>;
using GstPadRef = GstRef<GstPad>;
// A plain GObject (a property read as G_TYPE_OBJECT).
template <typename T>
using GObjectRef = GstOwned<T, g_object_unref, g_object_ref>;

template <typename T>
using GstMiniRef = GstOwned<T, gst_ref_detail::unrefMini<T>, gst_ref_detail::refMini<T>>;
using GstCapsRef = GstMiniRef<GstCaps>;
using GstMessageRef = GstMiniRef<GstMessage>;
using GstPromiseRef = GstMiniRef<GstPromise>;
using GstBufferRef = GstMiniRef<GstBuffer>;

// A structure has no count: one of its own is a copy (adopt(gst_structure_copy(s))).
using GstStructureOwned = GstOwned<GstStructure, gst_structure_free>;
using GErrorOwned = GstOwned<GError, g_error_free>;
using GCharOwned = GstOwned<gchar, g_free>;  // a string GLib allocated

// A new element, bin or ghost pad comes with a floating reference, which the first bin it is
// added to would take over. Sunk here it is ours: adding it to a bin then takes a second one.
template <typename T>
[[nodiscard]] GstRef<T> gstSink(T* floating) {
    return GstRef<T>::adopt(floating ? static_cast<T*>(gst_object_ref_sink(floating)) : nullptr);
}
