// SHA-256 through CNG where the system has it, through CryptoAPI otherwise.
#include "package_hash.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <vector>

#include "../common/bounded_format.h"
#include "../common/handles.h"

namespace package_hash {

namespace {

bool IsSuccess(NTSTATUS status) { return status >= 0; }

// bcrypt.dll by its full path in the system folder: Renovex may start from a
// folder others can write to, and nothing may be taken from there. On Windows
// XP the file does not exist, and the load simply fails.
orva::UniqueModule LoadBcrypt() {
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return orva::UniqueModule();
    wchar_t path[MAX_PATH] = {};
    if (!orva::FormatPath(path, L"%s\\bcrypt.dll", system)) return orva::UniqueModule();
    return orva::UniqueModule(::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return fn != nullptr;
}

// The CNG calls, found at run time. Owns the module, the algorithm provider and
// the hash in progress, and closes them in reverse order.
class CngSha256 : public Sha256Source {
public:
    ~CngSha256() override {
        EndHash();
        if (algorithm_) close_(algorithm_, 0);
    }

    bool Open() {
        module_ = LoadBcrypt();
        if (!module_) return false;
        const HMODULE m = module_.Get();
        if (!Resolve(m, "BCryptOpenAlgorithmProvider", open_) ||
            !Resolve(m, "BCryptCloseAlgorithmProvider", close_) ||
            !Resolve(m, "BCryptGetProperty", getProperty_) ||
            !Resolve(m, "BCryptCreateHash", createHash_) ||
            !Resolve(m, "BCryptHashData", hashData_) ||
            !Resolve(m, "BCryptFinishHash", finishHash_) ||
            !Resolve(m, "BCryptDestroyHash", destroyHash_)) {
            return false;
        }
        if (!IsSuccess(open_(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            algorithm_ = nullptr;
            return false;
        }
        return ReadObjectLength();
    }

    bool Begin() override {
        EndHash();
        const NTSTATUS status = createHash_(algorithm_, &hash_, object_.data(),
                                            static_cast<ULONG>(object_.size()), nullptr, 0, 0);
        if (IsSuccess(status)) return true;
        hash_ = nullptr;
        return false;
    }

    bool Add(const BYTE* data, DWORD size) override {
        if (!hash_) return false;
        return IsSuccess(hashData_(hash_, const_cast<PUCHAR>(data), size, 0));
    }

    bool Finish(Sha256& value) override {
        if (!hash_) return false;
        const bool done =
            IsSuccess(finishHash_(hash_, value.data(), static_cast<ULONG>(value.size()), 0));
        EndHash();
        return done;
    }

private:
    // Windows Vista wants the hash object's memory from the caller.
    bool ReadObjectLength() {
        DWORD objectLength = 0;
        ULONG written = 0;
        const NTSTATUS status =
            getProperty_(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                         sizeof(objectLength), &written, 0);
        if (!IsSuccess(status) || written != sizeof(objectLength) || objectLength == 0) {
            return false;
        }
        object_.assign(objectLength, 0);
        return true;
    }

    void EndHash() {
        if (hash_) destroyHash_(hash_);
        hash_ = nullptr;
    }

    orva::UniqueModule module_;
    decltype(&::BCryptOpenAlgorithmProvider) open_ = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close_ = nullptr;
    decltype(&::BCryptGetProperty) getProperty_ = nullptr;
    decltype(&::BCryptCreateHash) createHash_ = nullptr;
    decltype(&::BCryptHashData) hashData_ = nullptr;
    decltype(&::BCryptFinishHash) finishHash_ = nullptr;
    decltype(&::BCryptDestroyHash) destroyHash_ = nullptr;
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    std::vector<BYTE> object_;
};

// CryptoAPI's SHA-256 (advapi32, Windows XP SP3 and later): the AES provider
// type is the one that knows it; no key container is needed.
class CryptoApiSha256 : public Sha256Source {
public:
    ~CryptoApiSha256() override {
        EndHash();
        if (provider_) ::CryptReleaseContext(provider_, 0);
    }

    bool Open() {
        if (::CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES,
                                   CRYPT_VERIFYCONTEXT)) {
            return true;
        }
        provider_ = 0;
        return false;
    }

    bool Begin() override {
        EndHash();
        if (::CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_)) return true;
        hash_ = 0;
        return false;
    }

    bool Add(const BYTE* data, DWORD size) override {
        return hash_ && ::CryptHashData(hash_, data, size, 0);
    }

    bool Finish(Sha256& value) override {
        if (!hash_) return false;
        DWORD size = static_cast<DWORD>(value.size());
        const bool done = ::CryptGetHashParam(hash_, HP_HASHVAL, value.data(), &size, 0) &&
                          size == value.size();
        EndHash();
        return done;
    }

private:
    void EndHash() {
        if (hash_) ::CryptDestroyHash(hash_);
        hash_ = 0;
    }

    HCRYPTPROV provider_ = 0;
    HCRYPTHASH hash_ = 0;
};

// A source counts as at hand only when it hashes: a provider that opens but
// knows no SHA-256 is of no use.
template <typename Source>
std::unique_ptr<Sha256Source> OpenWorking() {
    auto source = std::make_unique<Source>();
    if (!source->Open()) return nullptr;
    Sha256 probe = {};
    if (!HashBytes(*source, nullptr, 0, probe)) return nullptr;
    return source;
}

}  // namespace

std::unique_ptr<Sha256Source> OpenCngSha256() { return OpenWorking<CngSha256>(); }

std::unique_ptr<Sha256Source> OpenCryptoApiSha256() { return OpenWorking<CryptoApiSha256>(); }

std::unique_ptr<Sha256Source> OpenSha256() {
    std::unique_ptr<Sha256Source> source = OpenCngSha256();
    if (source) return source;
    return OpenCryptoApiSha256();
}

bool HashBytes(Sha256Source& source, const BYTE* data, DWORD size, Sha256& value) {
    static const BYTE kNothing = 0;
    return source.Begin() && source.Add(data ? data : &kNothing, size) && source.Finish(value);
}

}  // namespace package_hash
