// Mutators: Base64 encoding and decoding, zlib deflate and inflate, block-wise encryption with a
// CryptoAPI key, and a buffering cache. Each keeps the state of one transformation across calls, so a
// long stream passes through in pieces of any size. Used by one thread at a time.
#pragma once

#include "runtime/Streams.h"

namespace SYSUtils {

struct ICryptKey;

// Identifiers carried in the IID word of the mutators' errors.
inline constexpr GUID kBase64ErrorId = MakeGuid("11A615ED-99F6-4068-AD3F-C225FC107480");
inline constexpr GUID kZLibErrorId = MakeGuid("45F4F02C-5D99-4470-95B4-3E6FFE5A224E");
inline constexpr GUID kCipherErrorId = MakeGuid("B362DD66-8D87-46A7-90F7-BB71B5B47B1C");

struct IMutatorZLib {
    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("EA6EA15E-D829-44F4-B246-50AC1B8B7DD6");
        // zlib format (RFC 1950) at `level` (0-9, -1 the default level).
        virtual void CreateDeflate(int level, IMutator** out) = 0;
        virtual void CreateInflate(IMutator** out) = 0;
    };
};

struct IMutatorCrypt {
    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("C2C3F06B-02BC-407E-93F6-83B41228FE68");
        virtual void CreateEncryptor(ICryptKey* key, IMutator** out) = 0;
        virtual void CreateDecryptor(ICryptKey* key, IMutator** out) = 0;
    };
};

struct IMutatorCache : IMutator {
    static constexpr IID kIID = MakeGuid("6C4591FC-7AAE-41CB-895F-365CDC5073A3");
    virtual DWORD GetCachedCount() = 0;
    using IFactory = IMutatorCacheFactory;
};

// Creation routines for the class-factory records.
void CreateMutBase64EncObject(REFIID iid, void** out);   // record 11, IMutator
void CreateMutBase64DecObject(REFIID iid, void** out);   // record 12, IMutator
void CreateMutZLibFactoryObject(REFIID iid, void** out); // record 13, IMutatorZLib::IFactory (singleton)
void CreateMutCryptFactoryObject(REFIID iid, void** out); // record 14, IMutatorCrypt::IFactory (singleton)

// Shortcuts through the records (the runtime is started first); `out` is released and receives the
// object with one reference.
void NewBase64Encoder(IMutator** out);
void NewBase64Decoder(IMutator** out);
void GetZLibFactory(IMutatorZLib::IFactory** out);
void GetCryptMutatorFactory(IMutatorCrypt::IFactory** out);
void NewMutatorCache(DWORD capacity, IMutatorCache** out);

} // namespace SYSUtils
