/*
 * Shows a toast notification through the Windows Runtime, whose entry points are looked up in
 * combase.dll at run time. show() first asks available(), which loads those entry points once and
 * tries to reach the toast manager, and its answer holds for the rest of the process. show() then
 * goes from manager to notifier, XML document, toast, tag and finally Show, each step needing the
 * object the one before it gave. A step that fails ends the call with an outcome and a text naming
 * it, except for the tag. HString and Ref give back their handles and references on each of these
 * early returns.
 */
#include "services/toast_win.h"

#include <windows.h>

#include <inspectable.h>

#include <cstdio>

namespace toast_win {

namespace {

// The Windows Runtime interfaces the toast takes, declared from their published ABI: the methods
// in their table order up to the last one called, the rest left out.
const IID kIidToastManagerStatics = {0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
const IID kIidToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
const IID kIidToastFactory = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
const IID kIidToastNotification2 = {0x9dfb9fd1, 0x143a, 0x490e, {0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7}};
const IID kIidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
const IID kIidXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

// Only passed along as a pointer and asked for other interfaces, so none of its own methods are
// declared.
struct ToastNotification : IInspectable {};

struct ToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
};

struct ToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(ToastNotification* notification) = 0;
};

struct ToastManagerStatics : IInspectable {
    // Never called, but it must stay: calls go by table position. IInspectable fills slots 0 to 5,
    // this is 6 and CreateToastNotifierWithId is 7; without this line the latter would land in
    // slot 6.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(ToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING appId, ToastNotifier** notifier) = 0;
};

struct ToastFactory : IInspectable {
    // `content` is the document's IXmlDocument interface.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content,
                                                              ToastNotification** notification) = 0;
};

struct XmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// The runtime's entry points, from combase.dll when it has them.
struct Runtime {
    using RoInitializeFn = HRESULT(WINAPI*)(int);
    using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using RoActivateInstanceFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
    using WindowsCreateStringFn = HRESULT(WINAPI*)(LPCWSTR, UINT32, HSTRING*);
    using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING);
    RoInitializeFn roInitialize = nullptr;
    RoGetActivationFactoryFn getActivationFactory = nullptr;
    RoActivateInstanceFn activateInstance = nullptr;
    WindowsCreateStringFn createString = nullptr;
    WindowsDeleteStringFn deleteString = nullptr;
    // roInitialize is left out because runtime() calls it only when it was found; the other four
    // are called without a check.
    bool loaded() const { return getActivationFactory && activateInstance && createString && deleteString; }
};

template <typename T>
T entryPoint(HMODULE module, const char* name) {
    // Null when the module lacks the name, which loaded() then reports.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Runtime& runtime() {
    // Filled on the first call and kept. The module is never freed, since the pointers into it
    // stay in use. RoInitialize applies to the thread that makes this first call.
    static const Runtime r = [] {
        Runtime out;
        HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!combase) return out;
        out.roInitialize = entryPoint<Runtime::RoInitializeFn>(combase, "RoInitialize");
        out.getActivationFactory = entryPoint<Runtime::RoGetActivationFactoryFn>(combase, "RoGetActivationFactory");
        out.activateInstance = entryPoint<Runtime::RoActivateInstanceFn>(combase, "RoActivateInstance");
        out.createString = entryPoint<Runtime::WindowsCreateStringFn>(combase, "WindowsCreateString");
        out.deleteString = entryPoint<Runtime::WindowsDeleteStringFn>(combase, "WindowsDeleteString");
        // Single-threaded, like the program's own COM apartment; already initialised is fine.
        if (out.roInitialize) out.roInitialize(0);
        return out;
    }();
    return r;
}

class HString {
public:
    // Needs runtime().loaded(), as it calls through the table unchecked. An empty text also gives
    // a null handle, which is the runtime's valid empty string, so null alone does not prove a
    // failure.
    explicit HString(const std::wstring& text) {
        if (FAILED(runtime().createString(text.c_str(), UINT32(text.size()), &handle_))) handle_ = nullptr;
    }
    ~HString() {
        if (handle_) runtime().deleteString(handle_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return handle_; }

private:
    HSTRING handle_ = nullptr;
};

// Owns one reference and releases it at the end of the scope; a copy would release it twice. out()
// and typed() expose the bare pointer without releasing what it holds, so hand them only an empty
// Ref.
template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    void** out() { return reinterpret_cast<void**>(&p_); }
    T** typed() { return &p_; }

private:
    T* p_ = nullptr;
};

std::wstring failure(const wchar_t* what, HRESULT hr) {
    wchar_t code[16];
    // For example, Show failing with E_ACCESSDENIED gives "Show (0x80070005)"; the ten characters
    // and the NUL fit the 16.
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return std::wstring(what) + L" (" + code + L")";
}

HRESULT managerStatics(Ref<ToastManagerStatics>& statics) {
    const HString name(L"Windows.UI.Notifications.ToastNotificationManager");
    if (!name.get()) return E_OUTOFMEMORY;
    return runtime().getActivationFactory(name.get(), kIidToastManagerStatics, statics.out());
}

}  // namespace

bool available() {
    static const bool yes = [] {
        // Must come first: managerStatics() builds an HString, which would call a null pointer
        // without the entry points.
        if (!runtime().loaded()) return false;
        Ref<ToastManagerStatics> statics;
        return SUCCEEDED(managerStatics(statics)) && statics.get();
    }();
    return yes;
}

Result show(const std::wstring& appUserModelId, const std::wstring& xml, const std::wstring& tag) {
    if (!available()) return {Outcome::Unavailable, L"no toast facility"};
    Ref<ToastManagerStatics> statics;
    HRESULT hr = managerStatics(statics);
    // Still possible after available() said yes, because that answer is remembered while the
    // factory is asked for anew.
    if (FAILED(hr)) return {Outcome::Unavailable, failure(L"ToastNotificationManager", hr)};

    Ref<ToastNotifier> notifier;
    const HString id(appUserModelId);
    hr = statics->CreateToastNotifierWithId(id.get(), notifier.typed());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"CreateToastNotifierWithId", hr)};

    Ref<IInspectable> document;
    const HString documentClass(L"Windows.Data.Xml.Dom.XmlDocument");
    hr = runtime().activateInstance(documentClass.get(), document.typed());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"XmlDocument", hr)};
    Ref<XmlDocumentIO> io;
    // LoadXml and the content the toast takes belong to two interfaces of the same document
    // object, each with its own method table, so each is queried for separately.
    hr = document->QueryInterface(kIidXmlDocumentIO, io.out());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"IXmlDocumentIO", hr)};
    const HString text(xml);
    // XML that does not parse ends here.
    hr = io->LoadXml(text.get());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"LoadXml", hr)};
    Ref<IInspectable> content;
    hr = document->QueryInterface(kIidXmlDocument, content.out());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"IXmlDocument", hr)};

    Ref<ToastFactory> factory;
    const HString toastClass(L"Windows.UI.Notifications.ToastNotification");
    hr = runtime().getActivationFactory(toastClass.get(), kIidToastFactory, factory.out());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"ToastNotification", hr)};
    Ref<ToastNotification> toast;
    hr = factory->CreateToastNotification(content.get(), toast.typed());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"CreateToastNotification", hr)};

    // A tag of its own for each toast: the facility replaces a toast of the same tag.
    Ref<ToastNotification2> tagged;
    // Tagging is optional: without this interface the toast is still shown, only untagged.
    if (SUCCEEDED(toast->QueryInterface(kIidToastNotification2, tagged.out())) && tagged.get()) {
        // Only the first 16 characters count, so tags must differ within them to keep their toasts
        // apart.
        const HString tagText(tag.substr(0, 16));
        tagged->put_Tag(tagText.get());
    }

    hr = notifier->Show(toast.get());
    if (FAILED(hr)) return {Outcome::Failed, failure(L"Show", hr)};
    return {Outcome::Shown, {}};
}

}  // namespace toast_win
