#pragma once
// The entry point of libvellum_append.so, the appending code that uses qpdf.
// It lives in its own shared object, loaded on the first append, so that
// importing the module does not load qpdf and the libraries it pulls in. Its
// interface is plain C: nothing C++ crosses between the two objects.
#include <cstddef>

extern "C" {

struct VellumAppendBlob {
    const unsigned char* data;
    std::size_t size;
};

// Receives the merged file (VELLUM_APPEND_OK) or the reader's description of
// the fault (VELLUM_APPEND_MALFORMED); called at most once.
using VellumAppendSink = void (*)(void* context, const unsigned char* data, std::size_t size);

enum VellumAppendStatus : int {
    VELLUM_APPEND_OK = 0,
    VELLUM_APPEND_NO_PAGES = 1,
    VELLUM_APPEND_MALFORMED = 2,
    VELLUM_APPEND_OUT_OF_MEMORY = 3,
};

// Appends the pages of `extras` after those of `base`; `base_password` (null
// for none) opens an encrypted base. Never throws.
int vellum_append_pdfs(const VellumAppendBlob* base, const VellumAppendBlob* extras,
                       std::size_t extra_count, const char* base_password,
                       VellumAppendSink sink, void* context) noexcept;

using VellumAppendEntry = decltype(&vellum_append_pdfs);
}

#define VELLUM_APPEND_LIBRARY "libvellum_append.so"
#define VELLUM_APPEND_ENTRY "vellum_append_pdfs"
