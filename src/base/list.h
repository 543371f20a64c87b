// list: the singly linked List with a head node, and the doubly linked LList whose elements
// carry their own create, delete, duplicate and compare behaviour.
#pragma once

#include "base/memory.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>

// ---- List -------------------------------------------------------------------------------------

// A List is identified by its head node, whose data stays empty. The list owns its nodes and,
// through delete_node and delete_list, its elements, which must therefore come from `new`.
template <class T> struct List {
    T* data = nullptr;
    List* next = nullptr;
};

// A Scan_list_function is any callable (node, datum) -> int; it is given the node *before* the
// candidate, so that the caller can delete or remove the candidate afterwards. Nonzero means
// found.
template <class F, class T, class D>
concept Scan_list_function = std::is_invocable_r_v < int,
        F&, List<T>
*, const D& > ;

// Makes a node with empty data and successor; the head of a new list is such a node.
// Nodes come from zelmalloc, so exhaustion is fatal.
template <class T> List<T>* new_list() {
    return new (zelmalloc(sizeof(List<T>))) List<T>{};
}

namespace list_detail {
template <class T> void free_node(List<T>* node) {
    node->~List<T>();
    zelfree(node);
}
} // namespace list_detail

// Inserts a node holding `element` directly after `l`; after the head it becomes the first.
template <class T> void add_node(List<T>* l, std::type_identity_t<T>* element) {
    List<T>* node = new_list<T>();
    node->data = element;
    node->next = l->next;
    l->next = node;
}

// Unlinks the node after `l` and frees it; the element stays the caller's. Nothing happens when
// `l` has no successor.
template <class T> void remove_node(List<T>* l) {
    List<T>* gone = l->next;
    if (!gone) return;
    l->next = gone->next;
    list_detail::free_node(gone);
}

// Unlinks the node after `l`, deletes its element (if any) and frees the node.
template <class T> void delete_node(List<T>* l) {
    List<T>* gone = l->next;
    if (!gone) return;
    T* element = gone->data;
    remove_node(l);
    delete element;
}

// Deletes every element and node, then the head itself.
template <class T> void delete_list(List<T>* l) {
    while (l->next)
        delete_node(l);
    list_detail::free_node(l);
}

// Calls func(node, data) on `l` and every following node that has a successor, and returns the
// first node for which it answers nonzero (the predecessor of the element found), or empty.
template <class T, class D, class F>
requires Scan_list_function<F, T, D> List<T>
*scan_list(List<T>* l, const D& data, F&& func) {
    for (List<T>* node = l; node && node->next; node = node->next)
        if (func(node, data)) return node;
    return nullptr;
}

// As scan_list from `l`'s successor: the element directly after `l` is never a candidate, so
// passing the predecessor an earlier scan returned continues after the element found there.
template <class T, class D, class F>
requires Scan_list_function<F, T, D> List<T>
*scan_list_skip_first(List<T>* l, const D& data, F&& func) {
    if (!l || !l->next) return nullptr;
    return scan_list(l->next, data, std::forward<F>(func));
}

// Matches when the candidate element is the very pointer `data` (identity, not contents).
template <class T> int find_node(List<T>* node, const T* data) {
    return node->next->data == data;
}

// ---- LList ------------------------------------------------------------------------------------

template <class T> struct LListNode {
    LListNode* prev = nullptr;
    LListNode* next = nullptr;
    T data{};
};

// Only the list argument determines the template arguments, so data, keys and nodes convert
// (nullptr, string literals for a std::string_view key) as with ordinary functions.
// T is the stored data, a pointer. Key is what searches compare against stored data; it is T
// unless a list is searched by something else (the world list is searched by key string).
// Ordered insertion compares stored data with stored data, so it needs T convertible to Key.
template <class T, class Key = T> struct LList {
    static_assert(std::is_pointer_v<T>, "LList stores pointers");
    using Node = LListNode<T>;
    // Turns the datum given to an add operation into the data to store; empty means failure.
    using CreateFn = std::function<T(const T&)>;
    // Called on a node's data when the node is deleted; the result is ignored.
    using DeleteFn = std::function<int(const T&)>;
    // (new node, stored node) for equal data in ordered insertion: 2 insert the new node as
    // well, 1 discard it (its data goes to the delete callback), other: leave the list as it was.
    using DuplicateFn = std::function<int(Node*, Node*)>;
    // (probe, stored): negative, 0 or positive as the probe sorts before, equal to or after.
    using CompareFn = std::function<int(const Key&, const T&)>;

    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
    CreateFn fCreateData;
    DeleteFn fDeleteData;
    DuplicateFn fDuplicatedNode;
    CompareFn fNodeDataCmp;

    LList() = default;
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;
    // Releasing a list deletes its nodes as DeleteNode does, delete callback included.
    ~LList();
};

// An empty list holding the four callbacks, or empty on allocation failure.
template <class T, class Key = T>
LList<T, Key>* CreateLList(typename LList<T, Key>::CreateFn fCreateData,
                           typename LList<T, Key>::DeleteFn fDeleteData,
                           typename LList<T, Key>::DuplicateFn fDuplicatedNode,
                           typename LList<T, Key>::CompareFn fNodeDataCmp) {
    auto* list = new (std::nothrow) LList<T, Key>;
    if (!list) return nullptr;
    try {
        list->fCreateData = std::move(fCreateData);
        list->fDeleteData = std::move(fDeleteData);
        list->fDuplicatedNode = std::move(fDuplicatedNode);
        list->fNodeDataCmp = std::move(fNodeDataCmp);
    } catch (const std::bad_alloc&) {
        delete list;
        return nullptr;
    }
    return list;
}

// A node with empty links holding fCreateData(data), or empty when either fails.
template <class T, class Key>
LListNode<T>* CreateNode(LList<T, Key>* L, const std::type_identity_t<T>& data) {
    auto* node = new (std::nothrow) LListNode<T>;
    if (!node) return nullptr;
    node->data = L->fCreateData(data);
    if (!node->data) {
        delete node;
        return nullptr;
    }
    return node;
}

// Makes a node for `nd` the head. Returns 1, or 0 when the node cannot be created.
template <class T, class Key>
int AddNodeAtHead(LList<T, Key>* L, const std::type_identity_t<T>& nd) {
    LListNode<T>* pn = CreateNode(L, nd);
    if (!pn) return 0;
    pn->next = L->head;
    if (L->head)
        L->head->prev = pn;
    else
        L->tail = pn;
    L->head = pn;
    L->count++;
    return 1;
}

// Ordered insertion in front of the first stored data that is not smaller. Returns 0 only when
// the node cannot be created, otherwise 1, also when a duplicate was turned away.
template <class T, class Key>
int AddNodeAscend(LList<T, Key>* L, const std::type_identity_t<T>& nd) {
    LListNode<T>* pn = CreateNode(L, nd);
    if (!pn) return 0;
    LListNode<T>* prev = nullptr;
    LListNode<T>* curr = L->head;
    int compare = 0;
    while (curr) {
        compare = L->fNodeDataCmp(pn->data, curr->data);
        if (compare <= 0) break;
        prev = curr;
        curr = curr->next;
    }
    if (curr && compare == 0) {
        int answer = L->fDuplicatedNode(pn, curr);
        if (answer == 1) {
            L->fDeleteData(pn->data);
            delete pn;
            return 1;
        }
        if (answer != 2) {
            // The data stays with whoever made it; only our node goes.
            delete pn;
            return 1;
        }
    }
    pn->prev = prev;
    pn->next = curr;
    if (prev)
        prev->next = pn;
    else
        L->head = pn;
    if (curr)
        curr->prev = pn;
    else
        L->tail = pn;
    L->count++;
    return 1;
}

// Unlinks and frees the node after giving its data to the delete callback. Returns 1, or 0 for
// an empty node.
template <class T, class Key>
int DeleteNode(LList<T, Key>* L, std::type_identity_t<LListNode<T>>* to_delete) {
    if (!to_delete) return 0;
    LListNode<T>* before = to_delete->prev;
    LListNode<T>* after = to_delete->next;
    if (before)
        before->next = after;
    else
        L->head = after;
    if (after)
        after->prev = before;
    else
        L->tail = before;
    if (L->fDeleteData) L->fDeleteData(to_delete->data);
    delete to_delete;
    L->count--;
    return 1;
}

// The first node from the head whose data compares equal to `nd`, or empty.
template <class T, class Key>
LListNode<T>* FindNode(LList<T, Key>* L, const std::type_identity_t<Key>& nd) {
    for (LListNode<T>* node = L->head; node; node = node->next)
        if (L->fNodeDataCmp(nd, node->data) == 0) return node;
    return nullptr;
}

// For ascending lists: gives up at the first stored data that sorts after `nd`.
template <class T, class Key>
LListNode<T>* FindNodeAscend(LList<T, Key>* L, const std::type_identity_t<Key>& nd) {
    for (LListNode<T>* node = L->head; node; node = node->next) {
        int compare = L->fNodeDataCmp(nd, node->data);
        if (compare < 0) return nullptr;
        if (compare == 0) return node;
    }
    return nullptr;
}

// The successor, or empty when there is none or `pcurr` is the tail.
template <class T, class Key>
LListNode<T>* GotoNext(LList<T, Key>* L, std::type_identity_t<LListNode<T>>* pcurr) {
    if (!pcurr || pcurr == L->tail) return nullptr;
    return pcurr->next;
}

// The predecessor, or empty when there is none or `pcurr` is the head.
template <class T, class Key>
LListNode<T>* GotoPrev(LList<T, Key>* L, std::type_identity_t<LListNode<T>>* pcurr) {
    if (!pcurr || pcurr == L->head) return nullptr;
    return pcurr->prev;
}

template <class T, class Key> LList<T, Key>::~LList() {
    while (head)
        DeleteNode(this, head);
}
