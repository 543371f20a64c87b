/*
 * Keeps hash tables keyed by text, for numbered things and for a set of file names. The Num
 * functions print the number as decimal text and hand it to the S functions, which use that text
 * as the key unchanged. The Str functions parse their text first and then go through Num, so "007"
 * and "7" reach the same entry, while "007" given to an S function stays a different key. The
 * diTable functions work on a bare table of the same size.
 */
#include "objects/objtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t OBJTABLE_BUCKETS = 503;

// The pointer's bits are the number itself, so it must not be dereferenced.
OBJ_HANDLE number_handle(uint32_t number) {
    return reinterpret_cast<OBJ_HANDLE>(static_cast<uintptr_t>(number));
}

// fetched_files only answers whether a name is present; its value is this marker rather
// than the caller's text, which does not outlive the call.
char present_marker[] = "";

} // namespace

// The largest number, 4294967295, takes 10 digits and a terminator, so 16 bytes always suffice.
void objTable_key(uint32_t number, char (&key)[16]) {
    std::snprintf(key, sizeof key, "%lu", static_cast<unsigned long>(number));
}

int objTable_parseNumber(const char* text, uint32_t* number) {
    // Digits only: strtoul alone would also take a sign or leading blanks.
    if (!text || !*text) return 0;
    uint64_t value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is. 4294967296 is refused at its
        // last digit, with *number untouched.
        if (value > UINT32_MAX) return 0;
    }
    *number = static_cast<uint32_t>(value);
    return 1;
}

ObjTable* objTable_new(const char* filename) {
    auto* otab = static_cast<ObjTable*>(std::malloc(sizeof(ObjTable)));
    if (!otab) return nullptr;
    // Cleared first because the failure path below frees filename even when no name was given.
    otab->filename = nullptr;
    if (filename) {
        otab->filename = strdup(filename);
        if (!otab->filename) {
            std::free(otab);
            return nullptr;
        }
    }
    otab->table = hashTable_new<OBJ_HANDLE>(OBJTABLE_BUCKETS);
    if (!otab->table) {
        std::free(otab->filename);
        std::free(otab);
        return nullptr;
    }
    return otab;
}

void objTable_delete(ObjTable* otab) {
    if (!otab) return;
    std::free(otab->filename);
    hashTable_delete(otab->table);
    std::free(otab);
}

int objTable_addObjectS(ObjTable* otab, const char* obj_handle, OBJ_HANDLE handle) {
    return hashTable_insert(otab->table, obj_handle, handle);
}

int objTable_addObjectNum(ObjTable* otab, uint32_t handle) {
    char key[16];
    objTable_key(handle, key);
    return objTable_addObjectS(otab, key, number_handle(handle));
}

int objTable_addObjectStr(ObjTable* otab, const char* handle_str) {
    uint32_t number;
    if (!objTable_parseNumber(handle_str, &number)) return 0;
    return objTable_addObjectNum(otab, number);
}

OBJ_HANDLE objTable_findObjectS(ObjTable* otab, const char* str_object) {
    return hashTable_lookup(otab->table, str_object);
}

OBJ_HANDLE objTable_findObjectNum(ObjTable* otab, uint32_t objid) {
    char key[16];
    objTable_key(objid, key);
    return objTable_findObjectS(otab, key);
}

OBJ_HANDLE objTable_findObjectStr(ObjTable* otab, const char* object_str) {
    uint32_t number;
    if (!objTable_parseNumber(object_str, &number)) return nullptr;
    return objTable_findObjectNum(otab, number);
}

int objTable_removeObjectS(ObjTable* otab, const char* str_object) {
    return hashTable_remove(otab->table, str_object);
}

int objTable_removeObjectNum(ObjTable* otab, uint32_t objid) {
    char key[16];
    objTable_key(objid, key);
    return objTable_removeObjectS(otab, key);
}

int objTable_removeObjectStr(ObjTable* otab, const char* object_str) {
    uint32_t number;
    if (!objTable_parseNumber(object_str, &number)) return 0;
    return objTable_removeObjectNum(otab, number);
}

HashTable<void*>* diTable_new() {
    return hashTable_new<void*>(OBJTABLE_BUCKETS);
}

int diTable_addFile(HashTable<void*>* t, const char* name) {
    // The marker's address is not null, which is what lets diTable_findFile tell a present name
    // from an absent one.
    return hashTable_insert<void*>(t, name, present_marker);
}

int diTable_findFile(HashTable<void*>* t, const char* name) {
    return hashTable_lookup(t, name) != nullptr;
}

int diTable_removeFile(HashTable<void*>* t, const char* name) {
    return hashTable_remove(t, name);
}

void diTable_delete(HashTable<void*>* t) {
    hashTable_delete(t);
}
