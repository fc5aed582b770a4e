#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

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

// A list value whose copies share their elements in chunks: copying a list of n elements costs
// n / 32 reference counts, and changing one element copies one chunk of handles and that element.
template <class T> class SharedList {
    static constexpr std::size_t chunkCapacity = 32;
    using Chunk = std::vector<Shared<T>>;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return *(*list_->chunks_[chunk_])[index_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++index_ == list_->chunks_[chunk_]->size()) {
                ++chunk_;
                index_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.chunk_ == b.chunk_ && a.index_ == b.index_;
        }

    private:
        friend class SharedList;
        const_iterator(const SharedList* list, std::size_t chunk, std::size_t index)
            : list_(list), chunk_(chunk), index_(index) {}
        const SharedList* list_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = T;

    SharedList() = default;
    SharedList(std::initializer_list<T> values) : SharedList(std::vector<T>(values)) {}
    explicit SharedList(std::vector<T> values) {
        for (T& value : values)
            push_back(std::move(value));
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](std::size_t index) const {
        const auto [chunk, offset] = locate(index);
        return *(*chunks_[chunk])[offset];
    }
    const T& at(std::size_t index) const {
        if (index >= size_)
            throw std::out_of_range("SharedList index out of range");
        return (*this)[index];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }

    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, chunks_.size(), 0); }

    // The element to change in place; only its chunk and the element are copied when shared.
    T& edit(std::size_t index) {
        const auto [chunk, offset] = locate(index);
        return chunks_[chunk].edit()[offset].edit();
    }
    void set(std::size_t index, T value) {
        const auto [chunk, offset] = locate(index);
        chunks_[chunk].edit()[offset].set(std::move(value));
    }

    void push_back(T value) { insert(size_, std::move(value)); }

    // Inserts before index; index == size() appends.
    void insert(std::size_t index, T value) {
        if (index > size_)
            throw std::out_of_range("SharedList insertion past the end");
        if (chunks_.empty())
            chunks_.emplace_back(Chunk());
        std::size_t chunk = chunks_.size() - 1;
        std::size_t offset = chunks_[chunk]->size();
        if (index < size_) {
            const auto place = locate(index);
            chunk = place.first;
            offset = place.second;
        } else if (offset >= chunkCapacity) {
            chunks_.emplace_back(Chunk());
            ++chunk;
            offset = 0;
        }
        Chunk& target = chunks_[chunk].edit();
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(offset), Shared<T>(std::move(value)));
        ++size_;
        if (target.size() > 2 * chunkCapacity) {
            Chunk tail(target.begin() + static_cast<std::ptrdiff_t>(chunkCapacity), target.end());
            target.resize(chunkCapacity);
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1,
                           Shared<Chunk>(std::move(tail)));
        }
    }

    void erase(std::size_t index) {
        const auto [chunk, offset] = locate(index);
        Chunk& target = chunks_[chunk].edit();
        target.erase(target.begin() + static_cast<std::ptrdiff_t>(offset));
        --size_;
        if (target.empty())
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Whether this list and other hold element index in the same storage (for tests and metrics).
    bool sharesElementStorage(std::size_t index, const SharedList& other) const {
        const auto [a, i] = locate(index);
        const auto [b, j] = other.locate(index);
        return (*chunks_[a])[i].sharesStorageWith((*other.chunks_[b])[j]);
    }

    bool operator==(const SharedList& other) const {
        if (size_ != other.size_)
            return false;
        // Walk both chunk lists side by side; chunk boundaries may differ between the two.
        std::size_t a = 0, i = 0, b = 0, j = 0;
        for (std::size_t n = 0; n < size_; ++n) {
            if (!((*chunks_[a])[i] == (*other.chunks_[b])[j]))
                return false;
            if (++i == chunks_[a]->size()) {
                ++a;
                i = 0;
            }
            if (++j == other.chunks_[b]->size()) {
                ++b;
                j = 0;
            }
        }
        return true;
    }

private:
    // The chunk and offset of an element; index must be below size().
    std::pair<std::size_t, std::size_t> locate(std::size_t index) const {
        if (index >= size_)
            throw std::out_of_range("SharedList index out of range");
        for (std::size_t chunk = 0;; ++chunk) {
            const std::size_t count = chunks_[chunk]->size();
            if (index < count)
                return {chunk, index};
            index -= count;
        }
    }

    std::vector<Shared<Chunk>> chunks_;
    std::size_t size_ = 0;
};

} // namespace QRVNSupport
