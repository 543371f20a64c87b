/*
 * Checks two linked lists. List is singly linked and starts with a head node that holds no
 * element. Its scans return the node before a match, the same position that add_node, remove_node
 * and delete_node take, so the result of one call can feed the next. LList is doubly linked,
 * tracks head, tail and count, and leaves creating, deleting, comparing and the treatment of
 * duplicates to callbacks given at creation. The tests follow ownership through counters and
 * recorded callback calls, and check the links after changes.
 */
#include "base/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An element that counts its own destruction, so ownership shows in the tests.
struct Element {
    std::string name;
    // The counter belongs to the test and must outlive the element, because the destructor writes
    // through this pointer.
    int* deleted;
    ~Element() { ++*deleted; }
};

// Builds (head, names[0], names[1], ...) in that order.
List<Element>* make_list(const std::vector<std::string>& names, int* deleted) {
    // add_node links the new node directly after the node it is given, so adding at the head in
    // reverse gives the wanted order: for {"A", "B"} the list is first (head, B) and then (head,
    // A, B).
    List<Element>* head = new_list<Element>();
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        add_node(head, new Element{*it, deleted});
    return head;
}

// Starts at head->next because the head holds no element. Each element is dereferenced, so the
// list must not contain a null element here.
std::vector<std::string> names_of(List<Element>* head) {
    std::vector<std::string> names;
    for (List<Element>* node = head->next; node; node = node->next)
        names.push_back(node->data->name);
    return names;
}

// Scan callback that records every candidate it is shown and matches by name.
struct Recorder {
    std::vector<std::string> candidates;
    // The scan passes the predecessor of the candidate, so the name is read through node->next.
    // That is valid only because the callback is never given the last node.
    int operator()(List<Element>* node, const std::string& wanted) {
        candidates.push_back(node->next->data->name);
        return node->next->data->name == wanted;
    }
};

} // namespace

TEST(List, NewListIsAnEmptyHead) {
    List<Element>* head = new_list<Element>();
    EXPECT_EQ(head->data, nullptr);
    EXPECT_EQ(head->next, nullptr);
    delete_list(head);
}

TEST(List, AddNodeOnTheHeadMakesTheElementFirst) {
    int deleted = 0;
    List<Element>* head = make_list({"A"}, &deleted);
    add_node(head, new Element{"X", &deleted});
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"X", "A"}));
    add_node(head->next->next, new Element{"Y", &deleted}); // after A: the new last element
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"X", "A", "Y"}));
    delete_list(head);
    EXPECT_EQ(deleted, 3);
}

TEST(List, ScanListGivesThePredecessorAndNeverTheLastNode) {
    int deleted = 0;
    List<Element>* empty = new_list<Element>();
    // Recorders whose candidates are read afterwards go in through std::ref, so that the scan
    // fills this object.
    Recorder none;
    EXPECT_EQ(scan_list(empty, std::string("A"), std::ref(none)), nullptr);
    EXPECT_TRUE(none.candidates.empty());

    List<Element>* head = make_list({"A", "B"}, &deleted);
    Recorder miss;
    EXPECT_EQ(scan_list(head, std::string("Z"), std::ref(miss)), nullptr);
    EXPECT_EQ(miss.candidates, (std::vector<std::string>{"A", "B"}));

    Recorder hit;
    // B is matched while the scan stands on A, so the result is A's node, head->next.
    EXPECT_EQ(scan_list(head, std::string("B"), std::ref(hit)), head->next);
    delete_list(empty);
    delete_list(head);
}

TEST(List, ScanListSkipFirstPassesOverTheElementAfterTheStart) {
    int deleted = 0;
    List<Element>* head = make_list({"first", "second", "third"}, &deleted);
    Recorder from_head;
    EXPECT_EQ(scan_list_skip_first(head, std::string("none"), std::ref(from_head)), nullptr);
    EXPECT_EQ(from_head.candidates, (std::vector<std::string>{"second", "third"}));

    // Starting on "first", the skipped element is "second", which leaves "third" as the only
    // candidate.
    Recorder from_first;
    scan_list_skip_first(head->next, std::string("none"), std::ref(from_first));
    EXPECT_EQ(from_first.candidates, (std::vector<std::string>{"third"}));

    // The start is the last node here, so there is nothing to skip and nothing to show, even
    // though its own element has the wanted name.
    Recorder from_last;
    EXPECT_EQ(
        scan_list_skip_first(head->next->next->next, std::string("third"), std::ref(from_last)),
        nullptr);
    EXPECT_TRUE(from_last.candidates.empty());

    // Continuing after an earlier find: the second "x" is found, not the first again.
    List<Element>* twins = make_list({"x", "y", "x"}, &deleted);
    List<Element>* found = scan_list(twins, std::string("x"), Recorder{});
    // The first "x" comes right after the head, so its predecessor is the head itself.
    ASSERT_EQ(found, twins);
    List<Element>* again = scan_list_skip_first(found, std::string("x"), Recorder{});
    ASSERT_NE(again, nullptr);
    // The list is (head, x, y, x). The second scan starts at the head again, skips the first "x"
    // and returns the node of "y", whose next is the third element.
    EXPECT_EQ(again->next, twins->next->next->next);
    delete_list(head);
    delete_list(twins);
}

TEST(List, FindNodeMatchesByIdentity) {
    int deleted = 0;
    List<Element>* head = make_list({"A", "B"}, &deleted);
    // Same name as the stored element but another address, so a comparison by value would wrongly
    // match. Being a local, it also adds to the counter when the test ends, after the last use of
    // the list.
    Element twin{"B", &deleted};
    EXPECT_EQ(scan_list(head, &twin, find_node<Element>), nullptr);
    Element* b = head->next->next->data;
    EXPECT_EQ(scan_list(head, b, find_node<Element>), head->next);
    delete_list(head);
}

TEST(List, RemoveNodeKeepsTheElementDeleteNodeFreesIt) {
    int deleted = 0;
    List<Element>* head = make_list({"A", "B", "C"}, &deleted);
    // Taken before the removal, because afterwards the list no longer leads to B and the test has
    // to free it.
    Element* b = head->next->next->data;
    // The argument is the predecessor: passing A's node takes out B.
    remove_node(head->next);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"A", "C"}));
    delete b;
    EXPECT_EQ(deleted, 1);

    // With the head as predecessor this deletes A, raising the counter from 1 to 2.
    delete_node(head);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"C"}));

    // Nothing follows the last node: both leave the list alone.
    delete_node(head->next);
    remove_node(head->next);
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"C"}));

    // The null element becomes the first one. The counter then rises only by one, for C, when the
    // list is deleted.
    add_node<Element>(head, nullptr); // an empty element is skipped when deleting
    delete_list(head);
    EXPECT_EQ(deleted, 3);
}

// ---- LList ------------------------------------------------------------------------------------

namespace {

// Strings owned by the fixture; the list stores pointers to them. The callbacks record what they
// were called with.
struct LListFixture : ::testing::Test {
    // Held through unique_ptr so that the strings keep their addresses when the vector grows; the
    // list and the tests compare those addresses.
    std::vector<std::unique_ptr<std::string>> pool;
    // Only a record of what the delete callback was given. The strings themselves stay alive in
    // the pool, so they can still be read after a deletion.
    std::vector<std::string*> deleted;
    std::vector<std::string> compared; // stored side of each compare call
    // What the duplicate callback returns. It is read at each call, so a test can change it
    // between insertions.
    int duplicate_answer = 1;
    LList<std::string*>* L = nullptr;

    void SetUp() override {
        // The callbacks are, in order: create, which returns the data to store; delete; duplicate;
        // and compare.
        L = CreateLList<std::string*>(
            [](std::string* const& s) { return s; },
            [this](std::string* const& s) {
                deleted.push_back(s);
                return 1;
            },
            [this](LListNode<std::string*>*, LListNode<std::string*>*) { return duplicate_answer; },
            [this](std::string* const& probe, std::string* const& stored) {
                compared.push_back(*stored);
                // The probe is on the left, so a negative result means that it sorts before the
                // stored string.
                return probe->compare(*stored);
            });
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        // DeleteNode moves L->head on to the next node, which ends the loop. It needs a live list,
        // so the list is deleted last.
        while (L->head)
            DeleteNode(L, L->head);
        delete L;
    }
    std::string* str(const char* text) {
        pool.push_back(std::make_unique<std::string>(text));
        return pool.back().get();
    }
    // Walks forward and backward and checks that both directions and the ends agree.
    std::vector<std::string> contents() {
        std::vector<std::string> forward, backward;
        LListNode<std::string*>* last = nullptr;
        for (auto* n = L->head; n; n = n->next) {
            EXPECT_EQ(n->prev, last);
            forward.push_back(*n->data);
            last = n;
        }
        // For an empty list last is still null, so the tail must be null too.
        EXPECT_EQ(L->tail, last);
        for (auto* n = L->tail; n; n = n->prev)
            backward.insert(backward.begin(), *n->data);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(L->count, static_cast<int32_t>(forward.size()));
        return forward;
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(LListFixture, CreateLListIsEmpty) {
    EXPECT_EQ(L->head, nullptr);
    EXPECT_EQ(L->tail, nullptr);
    EXPECT_EQ(L->count, 0);
}

TEST_F(LListFixture, AddNodeAtHeadOnEmptyAndNonEmptyLists) {
    EXPECT_EQ(AddNodeAtHead(L, str("b")), 1);
    // The first node is both ends of the list.
    EXPECT_EQ(L->head, L->tail);
    EXPECT_EQ(AddNodeAtHead(L, str("a")), 1);
    EXPECT_EQ(contents(), (Strings{"a", "b"}));
}

TEST_F(LListFixture, AddNodeAscendOrdersAndAnswersDuplicates) {
    // Starting with "b" makes "a" go in before the head and "c" after the tail.
    std::string* b = str("b");
    for (std::string* s : {b, str("a"), str("c")})
        EXPECT_EQ(AddNodeAscend(L, s), 1);
    EXPECT_EQ(contents(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(*L->head->data, "a");
    EXPECT_EQ(*L->tail->data, "c");

    // 1: the new data is discarded through the delete callback.
    std::string* b2 = str("b");
    // A return of 1 does not mean that a node was added: the count stays at 3 and b2 goes to the
    // delete callback.
    EXPECT_EQ(AddNodeAscend(L, b2), 1);
    EXPECT_EQ(L->count, 3);
    EXPECT_EQ(deleted, (std::vector<std::string*>{b2}));

    // Any other answer: the list stays as it was and the data is left alone.
    duplicate_answer = 0;
    EXPECT_EQ(AddNodeAscend(L, str("b")), 1);
    EXPECT_EQ(L->count, 3);
    EXPECT_EQ(deleted.size(), 1u);

    // 2: inserted as well, in front of the first equal one.
    duplicate_answer = 2;
    std::string* b3 = str("b");
    EXPECT_EQ(AddNodeAscend(L, b3), 1);
    EXPECT_EQ(contents(), (Strings{"a", "b", "b", "c"}));
    EXPECT_EQ(L->head->next->data, b3);
    EXPECT_EQ(L->head->next->next->data, b);
}

TEST_F(LListFixture, AddNodeAscendAtBothEnds) {
    AddNodeAscend(L, str("m"));
    AddNodeAscend(L, str("z"));
    AddNodeAscend(L, str("a"));
    EXPECT_EQ(contents(), (Strings{"a", "m", "z"}));
    EXPECT_EQ(L->head->prev, nullptr);
}

TEST(LList, AFailingCreateCallbackAddsNothing) {
    auto* L = CreateLList<std::string*>(
        [](std::string* const&) -> std::string* { return nullptr; },
        [](std::string* const&) { return 1; },
        [](LListNode<std::string*>*, LListNode<std::string*>*) { return 1; },
        [](std::string* const& a, std::string* const& b) { return a->compare(*b); });
    std::string s = "a";
    // A null from the create callback is taken as failure: no node is made, and both add functions
    // answer 0 and leave the list untouched.
    EXPECT_EQ(CreateNode(L, &s), nullptr);
    EXPECT_EQ(AddNodeAtHead(L, &s), 0);
    EXPECT_EQ(AddNodeAscend(L, &s), 0);
    EXPECT_EQ(L->count, 0);
    EXPECT_EQ(L->head, nullptr);
    delete L;
}

TEST_F(LListFixture, FindNodeAscendStopsAtTheFirstGreaterElement) {
    for (const char* s : {"a", "c", "d"})
        AddNodeAscend(L, str(s));
    std::string b = "b";
    // Ordered insertion uses the compare callback as well, so the calls made while filling the
    // list are cleared first.
    compared.clear();
    EXPECT_EQ(FindNodeAscend(L, &b), nullptr);
    // "b" sorts after "a" and before "c", so the search gives up at "c" and never compares "d".
    // FindNode below does not rely on the order and compares all three.
    EXPECT_EQ(compared, (Strings{"a", "c"}));

    compared.clear();
    EXPECT_EQ(FindNode(L, &b), nullptr);
    EXPECT_EQ(compared, (Strings{"a", "c", "d"}));

    std::string c = "c";
    EXPECT_EQ(FindNodeAscend(L, &c), L->head->next);
    EXPECT_EQ(FindNode(L, &c), L->head->next);
    // Greater than every element, so the search runs off the end instead of stopping early.
    std::string e = "e";
    EXPECT_EQ(FindNodeAscend(L, &e), nullptr);
}

TEST_F(LListFixture, GotoNextAndGotoPrevStopAtTheEnds) {
    for (const char* s : {"a", "b", "c"})
        AddNodeAscend(L, str(s));
    LListNode<std::string*>* middle = L->head->next;
    EXPECT_EQ(GotoNext(L, L->head), middle);
    EXPECT_EQ(GotoPrev(L, L->tail), middle);
    EXPECT_EQ(GotoNext(L, L->tail), nullptr);
    EXPECT_EQ(GotoPrev(L, L->head), nullptr);
    EXPECT_EQ(GotoNext(L, nullptr), nullptr);
    EXPECT_EQ(GotoPrev(L, nullptr), nullptr);
}

TEST_F(LListFixture, DeleteNodeAtHeadTailAndMiddle) {
    // Keeps the pointers in insertion order, so that the deletions can be checked by identity.
    std::vector<std::string*> items;
    for (const char* s : {"a", "b", "c", "d", "e"}) {
        items.push_back(str(s));
        AddNodeAscend(L, items.back());
    }
    EXPECT_EQ(DeleteNode(L, nullptr), 0);
    EXPECT_EQ(contents(), (Strings{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(deleted.empty());

    EXPECT_EQ(DeleteNode(L, L->head), 1);       // head
    EXPECT_EQ(DeleteNode(L, L->tail), 1);       // tail
    // With "a" and "e" gone the list is (b, c, d), so head->next is "c", which is items[2].
    EXPECT_EQ(DeleteNode(L, L->head->next), 1); // middle
    EXPECT_EQ(contents(), (Strings{"b", "d"}));
    EXPECT_EQ(deleted, (std::vector<std::string*>{items[0], items[4], items[2]}));

    DeleteNode(L, L->tail);
    DeleteNode(L, L->head); // the only node: both ends become empty
    EXPECT_EQ(L->head, nullptr);
    EXPECT_EQ(L->tail, nullptr);
    EXPECT_EQ(L->count, 0);
    // Adding to the emptied list shows that neither end still refers to a deleted node.
    AddNodeAtHead(L, str("f"));
    EXPECT_EQ(contents(), (Strings{"f"}));
}

namespace {
struct Place {
    std::string key;
};
} // namespace

TEST(LList, SearchedByAKeyOfAnotherType) {
    // The world list's shape: stored pointers, found by key string, added at the head.
    auto* L = CreateLList<Place*, std::string_view>(
        [](Place* const& p) { return p; }, [](Place* const&) { return 1; },
        [](LListNode<Place*>*, LListNode<Place*>*) { return 1; },
        [](const std::string_view& key, Place* const& p) { return key.compare(p->key); });
    Place home{""}, far{"example.org_5000"}, near{"localhost_4000"};
    // Each one goes in front of the previous, so the list reads home, near, far.
    for (Place* p : {&far, &near, &home})
        AddNodeAtHead(L, p);
    EXPECT_EQ(L->head->data, &home);
    EXPECT_EQ(L->tail->data, &far);
    ASSERT_NE(FindNode(L, std::string_view("localhost_4000")), nullptr);
    EXPECT_EQ(FindNode(L, std::string_view("localhost_4000"))->data, &near);
    EXPECT_EQ(FindNode(L, std::string_view(""))->data, &home);
    EXPECT_EQ(FindNode(L, std::string_view("nowhere_1")), nullptr);
    delete L; // releasing the list releases its nodes
}
