// Test helper for the Windows smoke test: finds a top-level window by its title, drags files
// onto it with OLE drag and drop (CF_HDROP), as the shell does, or asks it to close.
//   zarn_win_drop wait <title> <timeoutMs>     the window exists and is visible
//   zarn_win_drop drop <title> <file>...       the drag ended in a drop; prints "accepted" or
//                                              "refused" (Windows paths)
//   zarn_win_drop close <title> <timeoutMs>    WM_CLOSE, then the window is gone
// Exit code 0 on success; the reason of a failure on standard error.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Drag-loop rounds (about 50 ms each) over the window before the drop, so that the target sees
// DragEnter and DragOver first, as with a real mouse.
constexpr int kRoundsBeforeDrop = 6;

// The one format on offer: a file list in global memory, with -1 as the index because the data is
// not split into pieces.
FORMATETC hdropFormat()
{
    return FORMATETC { CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
}

// The data side of the drag: a reference-counted COM object that builds a new file list for each
// request. It must live on the heap, because the last Release deletes it.
class FileList final : public IDataObject
{
public:
    explicit FileList(std::vector<std::wstring> paths) : files(std::move(paths)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (id == IID_IUnknown || id == IID_IDataObject)
        {
            *out = static_cast<IDataObject*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&refs);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = dropFiles();
        // With no release object set, the receiver owns the block and frees it through
        // ReleaseStgMedium. That is why each call allocates its own copy instead of sharing one.
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        // tymed is a set of bits, since a caller may accept several kinds of storage; it is enough
        // that global memory is among them.
        const bool hdrop = format != nullptr && format->cfFormat == CF_HDROP
                           && (format->tymed & TYMED_HGLOBAL) != 0 && format->dwAspect == DVASPECT_CONTENT;
        return hdrop ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // The interface contract wants this pointer cleared even when the call is not implemented.
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override
    {
        // Data can be read from this object but not stored in it, in line with SetData, so just
        // the get direction has formats to list.
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC format = hdropFormat();
        return ::SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // DROPFILES followed by the NUL-terminated wide paths and a final NUL.
    HGLOBAL dropFiles() const
    {
        // Starts at 1 for the NUL that ends the list. Two paths of 4 characters give 1 + 5 + 5 =
        // 11 units, or 22 bytes after the header.
        size_t units = 1;
        for (const auto& file : files)
            units += file.size() + 1;
        // GHND zeroes the block. The code below relies on it: copy writes no terminator, so the
        // NUL after each path and the final one are bytes left untouched.
        HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
        if (memory == nullptr)
            return nullptr;
        auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
        // An offset in bytes from the start of the block, not a pointer; the text begins right
        // behind the header.
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(header + 1);
        for (const auto& file : files)
        {
            file.copy(text, file.size());
            text += file.size() + 1;
        }
        ::GlobalUnlock(memory);
        return memory;
    }

    // The creator holds the first reference, so dropOnto has to call Release once.
    LONG refs = 1;
    std::vector<std::wstring> files;
};

// Lets the drag hover for a few rounds, then drops: no mouse button is really held.
class TimedDrop final : public IDropSource
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (id == IID_IUnknown || id == IID_IDropSource)
        {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object is a local of dropOnto: it ends with its scope
    // and must never delete itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // lives on main's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD) override
    {
        if (escapePressed)
            return DRAGDROP_S_CANCEL;
        // Calls 1 to 5 let the drag go on and the 6th drops, after roughly 300 ms.
        return ++rounds >= kRoundsBeforeDrop ? DRAGDROP_S_DROP : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    int rounds = 0;
};

// Polls for a window with exactly this title until it is visible, and returns null once the time
// is up. The window is tried before the clock is read, so a timeout of 0 still gets one attempt.
HWND findWindow(const std::wstring& title, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;)
    {
        HWND window = ::FindWindowW(nullptr, title.c_str());
        if (window != nullptr && ::IsWindowVisible(window))
            return window;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (::GetTickCount() - start > timeoutMs)
            return nullptr;
        ::Sleep(100);
    }
}

// Runs one whole drag on this thread. OLE must be initialised before DoDragDrop, and the cursor
// must already be over the window, because the target is looked up under the cursor.
int dropOnto(HWND window, std::vector<std::wstring> files)
{
    if (FAILED(::OleInitialize(nullptr)))
    {
        std::fprintf(stderr, "drop: OleInitialize failed\n");
        return 1;
    }
    RECT client {};
    ::GetClientRect(window, &client);
    POINT centre { (client.right - client.left) / 2, (client.bottom - client.top) / 2 };
    ::ClientToScreen(window, &centre);
    ::SetForegroundWindow(window);
    ::SetCursorPos(centre.x, centre.y);

    auto* data = new FileList(std::move(files));
    TimedDrop source;
    DWORD effect = DROPEFFECT_NONE;
    // Blocks until the source ends the drag. The result tells how the drag ended, while effect
    // tells what the target did with it, so a refused drop still returns 0 here.
    const HRESULT result = ::DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    // Gives up the creator's reference while OLE is still initialised; a target that kept the
    // object holds a reference of its own.
    data->Release();
    ::OleUninitialize();
    if (result != DRAGDROP_S_DROP)
    {
        std::fprintf(stderr, "drop: the drag ended with 0x%08lx\n", static_cast<unsigned long>(result));
        return 1;
    }
    std::printf("%s\n", effect != DROPEFFECT_NONE ? "accepted" : "refused");
    return 0;
}

// WM_CLOSE is posted, not sent, so a window that is slow or asks a question cannot block this
// helper; it then polls until the handle is no longer a window.
int closeWindow(HWND window, DWORD timeoutMs)
{
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD start = ::GetTickCount();
    while (::IsWindow(window))
    {
        if (::GetTickCount() - start > timeoutMs)
        {
            std::fprintf(stderr, "close: the window is still there\n");
            return 1;
        }
        ::Sleep(50);
    }
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // Four arguments are the least: program name, mode, title and one more. Usage errors exit with
    // 2, failures at run time with 1.
    if (argv == nullptr || argc < 4)
    {
        std::fprintf(stderr, "usage: zarn_win_drop wait|drop|close <title> <timeoutMs|files...>\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    const std::wstring title = argv[2];
    // In drop mode the fourth argument is a file, not a number, so the search for the window gets
    // a fixed 30 seconds.
    const DWORD timeoutMs = mode == L"drop" ? 30000u : static_cast<DWORD>(::_wtoi(argv[3]));
    HWND window = findWindow(title, timeoutMs);
    if (window == nullptr)
    {
        std::fprintf(stderr, "%ls: no visible window \"%ls\"\n", mode.c_str(), title.c_str());
        return 1;
    }
    if (mode == L"wait")
        return 0;
    if (mode == L"close")
        return closeWindow(window, timeoutMs);
    if (mode == L"drop")
        return dropOnto(window, std::vector<std::wstring>(argv + 3, argv + argc));
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
