#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef __GLIBCXX__
#include <ext/atomicity.h>
#endif

namespace QRVNSupport {

// A value held in shared immutable storage: copying shares it, and the first change after a copy
// makes a private copy (copy-on-write). Lets a document keep 100 undo snapshots for little more
// than the parts that changed.
//
// Copies may travel to other threads; edit() is for the thread that owns this handle, while no
// other thread copies from this same handle.
template <class T> class Shared {
public:
    Shared() : value_(std::make_shared<T>()) {}
    Shared(T value) : value_(std::make_shared<T>(std::move(value))) {}

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }

    // The value to change in place; copied first when another handle shares it.
    T& edit() {
        if (value_.use_count() != 1)
            value_ = std::make_shared<T>(*value_);
        return *value_;
    }
    void set(T value) { value_ = std::make_shared<T>(std::move(value)); }

    bool sharesStorageWith(const Shared& other) const { return value_ == other.value_; }

    // Shared storage is equal without looking at the value.
    friend bool operator==(const Shared& a, const Shared& b) {
        return a.value_ == b.value_ || *a.value_ == *b.value_;
    }

private:
    std::shared_ptr<T> value_;
};

namespace SharedDetail {

// The count behind CountedRef. With libstdc++ it changes the way std::shared_ptr's does: plain
// arithmetic while the process has one thread, atomic once it has more.
class ReferenceCount {
public:
    void add() {
#ifdef __GLIBCXX__
        __gnu_cxx::__atomic_add_dispatch(&count_, 1);
#else
        count_.fetch_add(1, std::memory_order_relaxed);
#endif
    }
    // Whether that was the last reference.
    bool release() {
#ifdef __GLIBCXX__
        return __gnu_cxx::__exchange_and_add_dispatch(&count_, -1) == 1;
#else
        return count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
#endif
    }
    bool isOne() const {
#ifdef __GLIBCXX__
        return __atomic_load_n(&count_, __ATOMIC_ACQUIRE) == 1;
#else
        return count_.load(std::memory_order_acquire) == 1;
#endif
    }

private:
#ifdef __GLIBCXX__
    _Atomic_word count_ = 1;
#else
    std::atomic<long> count_{1};
#endif
};

// A handle to a reference-counted X that holds its own count (`references`, starting at one): one
// pointer wide, where a std::shared_ptr takes two, so that the handles a snapshot copies cost half.
template <class X> class CountedRef {
public:
    CountedRef() = default;
    explicit CountedRef(X* adopted) : x_(adopted) {}
    CountedRef(const CountedRef& other) : x_(other.x_) {
        if (x_)
            x_->references.add();
    }
    CountedRef(CountedRef&& other) noexcept : x_(std::exchange(other.x_, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept {
        std::swap(x_, other.x_);
        return *this;
    }
    ~CountedRef() {
        if (x_ && x_->references.release())
            delete x_;
    }

    X* get() const { return x_; }
    X& operator*() const { return *x_; }
    X* operator->() const { return x_; }
    explicit operator bool() const { return x_ != nullptr; }
    // Whether this is the only handle, so that X may change in place.
    bool unique() const { return x_->references.isOne(); }
    friend bool operator==(const CountedRef& a, const CountedRef& b) { return a.x_ == b.x_; }

private:
    X* x_ = nullptr;
};

template <class T> struct Node {
    template <class... Arguments> explicit Node(Arguments&&... arguments) : value(std::forward<Arguments>(arguments)...) {}
    ReferenceCount references;
    T value;
};

} // namespace SharedDetail

// A list value whose copies share storage (copy-on-write), for documents that keep many snapshots
// (undo, the editor's history). Copying a list costs one reference count. Elements sit in chunks
// of about 32, so changing one element of a copy copies the small chunk table, one chunk of element
// handles and that element, never a handle per element: 100 snapshots of a 2,000-element list with
// one element changed each cost a small fraction of the list. Index access is a binary search over
// the chunks; iterators are random access.
//
// Elements are immutable while shared, so copies may be read from several threads at once; changes
// are for the thread that owns this handle, while no other thread copies from this same handle.
template <class T> class SharedList {
    static constexpr std::size_t chunkCapacity = 32;
    using Element = SharedDetail::CountedRef<SharedDetail::Node<T>>;
    using Chunk = SharedDetail::Node<std::vector<Element>>;
    using ChunkRef = SharedDetail::CountedRef<Chunk>;
    struct Entry {
        ChunkRef chunk;
        // The number of elements in this chunk and every chunk before it.
        std::size_t end = 0;
    };
    struct Table {
        Table() = default;
        Table(const Table& other) : entries(other.entries) {}
        SharedDetail::ReferenceCount references;
        // No chunk is empty.
        std::vector<Entry> entries;

        std::size_t size() const { return entries.empty() ? 0 : entries.back().end; }
        std::size_t start(std::size_t chunk) const { return chunk == 0 ? 0 : entries[chunk - 1].end; }
        std::size_t chunkSize(std::size_t chunk) const { return entries[chunk].chunk->value.size(); }
        std::size_t chunkOf(std::size_t index) const {
            const auto found = std::upper_bound(entries.begin(), entries.end(), index,
                                                [](std::size_t i, const Entry& entry) { return i < entry.end; });
            return static_cast<std::size_t>(found - entries.begin());
        }
        const Element& element(std::size_t chunk, std::size_t offset) const {
            return entries[chunk].chunk->value[offset];
        }
    };
    using TableRef = SharedDetail::CountedRef<Table>;

    static Element makeElement(T value) { return Element(new SharedDetail::Node<T>(std::move(value))); }

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return table_->element(chunk_, offset_)->value; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type offset) const { return *(*this + offset); }
        const_iterator& operator++() {
            ++position_;
            if (++offset_ == table_->chunkSize(chunk_)) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--() {
            --position_;
            if (offset_ == 0) {
                --chunk_;
                offset_ = table_->chunkSize(chunk_) - 1;
            } else {
                --offset_;
            }
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --*this;
            return old;
        }
        const_iterator& operator+=(difference_type offset) {
            seek(static_cast<std::size_t>(static_cast<difference_type>(position_) + offset));
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.position_ == b.position_; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.position_ <=> b.position_;
        }

    private:
        friend class SharedList;
        const_iterator(const Table* table, std::size_t position) : table_(table) { seek(position); }
        void seek(std::size_t position) {
            position_ = position;
            if (!table_ || position >= table_->size()) {
                chunk_ = table_ ? table_->entries.size() : 0;
                offset_ = 0;
                return;
            }
            chunk_ = table_->chunkOf(position);
            offset_ = position - table_->start(chunk_);
        }

        const Table* table_ = nullptr;
        std::size_t position_ = 0;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };
    using iterator = const_iterator;
    using value_type = T;

    SharedList() = default;
    SharedList(std::vector<T> values) { // NOLINT(google-explicit-constructor): a vector stands for a list
        if (values.empty())
            return;
        TableRef table(new Table());
        table->entries.reserve((values.size() + chunkCapacity - 1) / chunkCapacity);
        for (std::size_t first = 0; first < values.size(); first += chunkCapacity) {
            const std::size_t last = std::min(values.size(), first + chunkCapacity);
            ChunkRef chunk(new Chunk());
            chunk->value.reserve(last - first);
            for (std::size_t i = first; i < last; ++i)
                chunk->value.push_back(makeElement(std::move(values[i])));
            table->entries.push_back(Entry{std::move(chunk), last});
        }
        table_ = std::move(table);
    }
    SharedList(std::initializer_list<T> values) : SharedList(std::vector<T>(values)) {}

    std::size_t size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return size() == 0; }

    const T& operator[](std::size_t index) const { return element(index)->value; }
    const T& at(std::size_t index) const { return element(index)->value; }
    const T& front() const { return element(0)->value; }
    const T& back() const { return element(size() - 1)->value; }

    const_iterator begin() const { return const_iterator(table_.get(), 0); }
    const_iterator end() const { return const_iterator(table_.get(), size()); }

    // The element to change in place; only the chunk table, its chunk and the element are copied
    // when another list shares them.
    T& edit(std::size_t index) {
        const auto [chunk, offset] = locate(index);
        Element& element = ownChunk(ownTable(), chunk)[offset];
        if (!element.unique())
            element = makeElement(std::as_const(element->value));
        return element->value;
    }
    void set(std::size_t index, T value) {
        const auto [chunk, offset] = locate(index);
        ownChunk(ownTable(), chunk)[offset] = makeElement(std::move(value));
    }

    void push_back(T value) { insert(size(), std::move(value)); }

    // Inserts before index; index == size() appends.
    void insert(std::size_t index, T value) {
        const std::size_t count = size();
        if (index > count)
            throw std::out_of_range("SharedList insertion past the end");
        Element element = makeElement(std::move(value));
        Table& table = ownTable();
        std::size_t chunk = 0;
        std::size_t offset = 0;
        if (index == count) {
            if (table.entries.empty() || table.chunkSize(table.entries.size() - 1) >= chunkCapacity) {
                ChunkRef fresh(new Chunk());
                fresh->value.reserve(chunkCapacity);
                table.entries.push_back(Entry{std::move(fresh), count});
            }
            chunk = table.entries.size() - 1;
            offset = table.chunkSize(chunk);
        } else {
            chunk = table.chunkOf(index);
            offset = index - table.start(chunk);
        }
        std::vector<Element>& target = ownChunk(table, chunk);
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(offset), std::move(element));
        for (std::size_t k = chunk; k < table.entries.size(); ++k)
            ++table.entries[k].end;
        if (target.size() > 2 * chunkCapacity)
            split(table, chunk);
    }

    void erase(std::size_t index) {
        const auto [chunk, offset] = locate(index);
        if (size() == 1) {
            table_ = TableRef();
            return;
        }
        Table& table = ownTable();
        std::vector<Element>& target = ownChunk(table, chunk);
        target.erase(target.begin() + static_cast<std::ptrdiff_t>(offset));
        for (std::size_t k = chunk; k < table.entries.size(); ++k)
            --table.entries[k].end;
        if (target.empty())
            table.entries.erase(table.entries.begin() + static_cast<std::ptrdiff_t>(chunk));
        else
            mergeSmall(table, chunk);
    }

    void clear() { table_ = TableRef(); }
    void reserve(std::size_t count) {
        if (count == 0)
            return;
        ownTable().entries.reserve((count + chunkCapacity - 1) / chunkCapacity);
    }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Whether both lists use the same storage, so that they are equal without comparing elements.
    bool sharesStorageWith(const SharedList& other) const { return table_ == other.table_; }
    // Whether element index of this list and element otherIndex (by default index) of other are one
    // stored value (for tests and metrics).
    bool sharesElementStorage(std::size_t index, const SharedList& other, std::size_t otherIndex) const {
        return element(index) == other.element(otherIndex);
    }
    bool sharesElementStorage(std::size_t index, const SharedList& other) const {
        return sharesElementStorage(index, other, index);
    }

    // Shared storage is equal without looking at it: whole lists, whole chunks and elements.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.table_ == b.table_)
            return true;
        if (a.size() != b.size())
            return false;
        if (a.empty())
            return true;
        const Table& x = *a.table_;
        const Table& y = *b.table_;
        // Walk both chunk tables side by side; chunk boundaries may differ between the two.
        std::size_t ca = 0, ia = 0, cb = 0, ib = 0;
        while (ca < x.entries.size()) {
            if (ia == 0 && ib == 0 && x.entries[ca].chunk == y.entries[cb].chunk) {
                ++ca;
                ++cb;
                continue;
            }
            const Element& left = x.element(ca, ia);
            const Element& right = y.element(cb, ib);
            if (!(left == right) && !(left->value == right->value))
                return false;
            if (++ia == x.chunkSize(ca)) {
                ++ca;
                ia = 0;
            }
            if (++ib == y.chunkSize(cb)) {
                ++cb;
                ib = 0;
            }
        }
        return true;
    }

private:
    // The chunk and offset of an element.
    std::pair<std::size_t, std::size_t> locate(std::size_t index) const {
        if (index >= size())
            throw std::out_of_range("SharedList index out of range");
        const std::size_t chunk = table_->chunkOf(index);
        return {chunk, index - table_->start(chunk)};
    }
    const Element& element(std::size_t index) const {
        const auto [chunk, offset] = locate(index);
        return table_->element(chunk, offset);
    }

    Table& ownTable() {
        if (!table_)
            table_ = TableRef(new Table());
        else if (!table_.unique())
            table_ = TableRef(new Table(*table_));
        return *table_;
    }
    static std::vector<Element>& ownChunk(Table& table, std::size_t chunk) {
        ChunkRef& stored = table.entries[chunk].chunk;
        if (!stored.unique())
            stored = ChunkRef(new Chunk(std::as_const(stored->value)));
        return stored->value;
    }

    static void split(Table& table, std::size_t chunk) {
        std::vector<Element>& full = table.entries[chunk].chunk->value;
        ChunkRef tail(new Chunk(full.begin() + static_cast<std::ptrdiff_t>(chunkCapacity), full.end()));
        full.resize(chunkCapacity);
        const std::size_t end = table.entries[chunk].end;
        table.entries[chunk].end = table.start(chunk) + chunkCapacity;
        table.entries.insert(table.entries.begin() + static_cast<std::ptrdiff_t>(chunk) + 1,
                             Entry{std::move(tail), end});
    }

    // Joins a chunk with a neighbour when both fit in one, so that erasing keeps chunks from
    // thinning out (and index access from slowing down).
    static void mergeSmall(Table& table, std::size_t chunk) {
        const auto fits = [&](std::size_t first) {
            return table.chunkSize(first) + table.chunkSize(first + 1) <= chunkCapacity;
        };
        std::size_t first = 0;
        if (chunk + 1 < table.entries.size() && fits(chunk))
            first = chunk;
        else if (chunk > 0 && fits(chunk - 1))
            first = chunk - 1;
        else
            return;
        std::vector<Element>& into = ownChunk(table, first);
        const std::vector<Element>& from = table.entries[first + 1].chunk->value;
        into.insert(into.end(), from.begin(), from.end());
        table.entries[first].end = table.entries[first + 1].end;
        table.entries.erase(table.entries.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    }

    // None for the empty list, so that empty lists cost nothing.
    TableRef table_;
};

} // namespace QRVNSupport
