/*
 * Appends PDFs by passing them to the entry point of a separately built library, loaded on first
 * use from the directory of the object holding this code. The entry is resolved once through a
 * function-local static; if loading throws, the static stays uninitialized and the next append
 * tries again. Inputs go across as pointer-and-size blobs into the caller's vectors, and the
 * returned status and callback bytes become output, an AppendError or an exception.
 */
#include "append.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <new>
#include <string>

#include "append_qpdf.hpp"
#include "error.hpp"

namespace vellum::append {

namespace {

// The directory of the object this code is linked into (the extension module,
// or an executable), with its trailing '/'.
std::string own_directory() {
    Dl_info info{};
    link_map* map = nullptr;
    std::string path;
    // Asking for the link map of the object that contains this very function gives the path of
    // that module.
    if (dladdr1(reinterpret_cast<void*>(&own_directory), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        path = map->l_name;
    } else {
        // The main program has no name in its link map.
        std::string exe(4096, '\0');
        // readlink writes no terminator, and a result that fills the whole buffer may be cut
        // short, so it is ignored and the path stays empty.
        const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
        if (n > 0 && static_cast<std::size_t>(n) < exe.size()) path.assign(exe.data(), static_cast<std::size_t>(n));
    }
    const std::size_t slash = path.rfind('/');
    // For /usr/lib/x/mod.so this gives /usr/lib/x/; an empty path, or one with no slash, falls
    // back to the current directory.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// qpdf is loaded with libvellum_append.so on the first append, from beside
// the module; a failed load is reported again on the next append.
VellumAppendEntry load_entry() {
    const std::string path = own_directory() + VELLUM_APPEND_LIBRARY;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw error::InternalError(std::string("appending PDFs needs ") + VELLUM_APPEND_LIBRARY +
                                   " beside the module, which could not be loaded: " +
                                   (why != nullptr ? why : path.c_str()));
    }
    auto entry = reinterpret_cast<VellumAppendEntry>(dlsym(handle, VELLUM_APPEND_ENTRY));
    if (entry == nullptr) {
        throw error::InternalError("appending PDFs needs " + path + ", which lacks its entry point " +
                                   VELLUM_APPEND_ENTRY);
    }
    return entry;  // the library stays loaded for the process
}

VellumAppendEntry entry() {
    static const VellumAppendEntry loaded = load_entry();
    return loaded;
}

VellumAppendBlob blob(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// The library reports both the merged file and a fault description through this sink, and each
// call replaces what the vector held.
void to_bytes(void* context, const unsigned char* data, std::size_t size) {
    static_cast<Bytes*>(context)->assign(data, data + size);
}

}  // namespace

std::expected<Bytes, AppendError> append_pdfs(const Bytes& base, const std::vector<Bytes>& extras,
                                              const std::string& base_password) {
    const VellumAppendEntry run = entry();
    std::vector<VellumAppendBlob> extra_blobs;
    extra_blobs.reserve(extras.size());
    for (const Bytes& extra : extras) extra_blobs.push_back(blob(extra));
    const VellumAppendBlob base_blob = blob(base);
    Bytes out;
    switch (run(&base_blob, extra_blobs.data(), extra_blobs.size(),
                base_password.empty() ? nullptr : base_password.c_str(),
                &to_bytes, &out)) {
        case VELLUM_APPEND_OK:
            return out;
        case VELLUM_APPEND_NO_PAGES:
            return std::unexpected(AppendError{NoPages{}});
        case VELLUM_APPEND_MALFORMED:
            // On this status the sink was fed the fault description, so `out` holds text rather
            // than a PDF.
            return std::unexpected(AppendError{Malformed{std::string(out.begin(), out.end())}});
        case VELLUM_APPEND_OUT_OF_MEMORY:
            throw std::bad_alloc();
        default:
            throw error::InternalError("libvellum_append.so returned an unknown status");
    }
}

}  // namespace vellum::append
