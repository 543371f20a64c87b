// objtab: tables keyed by object, room or exit number, and the set of cached picture files.
#pragma once

#include "base/hash_table.h"

#include <cstdint>

// Opaque value of an ObjTable entry: a live Object, a room or exit record, or the number
// itself in the tables that only record which numbers are cached.
using OBJ_HANDLE = void*;

// A HashTable of 503 buckets keyed by a number in decimal without leading zeros ("%lu").
// Lives as long as the world that owns it.
struct ObjTable {
    char* filename;               // optional copy of a name given at creation
    HashTable<OBJ_HANDLE>* table; // keys are the decimal texts
};

ObjTable* objTable_new(const char* filename);
void objTable_delete(ObjTable* otab);

// The number is its own value. The Str variants take decimal text and refuse anything but
// digits; 0 for refused text, else hashTable_insert's result.
int objTable_addObjectStr(ObjTable* otab, const char* handle_str);
int objTable_addObjectNum(ObjTable* otab, uint32_t handle);
int objTable_addObjectS(ObjTable* otab, const char* obj_handle, OBJ_HANDLE handle);

// The stored value, or empty. A number table's entry for 0 therefore looks absent.
OBJ_HANDLE objTable_findObjectStr(ObjTable* otab, const char* object_str);
OBJ_HANDLE objTable_findObjectNum(ObjTable* otab, uint32_t objid);
OBJ_HANDLE objTable_findObjectS(ObjTable* otab, const char* str_object);

// 1 if the entry was there and is removed.
int objTable_removeObjectStr(ObjTable* otab, const char* object_str);
int objTable_removeObjectNum(ObjTable* otab, uint32_t objid);
int objTable_removeObjectS(ObjTable* otab, const char* str_object);

// The decimal key of a number, as "%lu" prints it.
void objTable_key(uint32_t number, char (&key)[16]);

// Parses the text of a Str variant: 1 and the number when it is all decimal digits and fits
// in 32 bits, else 0.
int objTable_parseNumber(const char* text, uint32_t* number);

// The drawing info table (a world's fetched_files): the names of the plain files in its
// picture directory. 503 buckets, the ObjTable callbacks.
HashTable<void*>* diTable_new();
int diTable_addFile(HashTable<void*>* t, const char* name);
int diTable_findFile(HashTable<void*>* t, const char* name); // nonzero if present
int diTable_removeFile(HashTable<void*>* t, const char* name);
void diTable_delete(HashTable<void*>* t);
