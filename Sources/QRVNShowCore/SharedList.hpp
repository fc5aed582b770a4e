#pragma once

#include "QRVNShowCore/ShowCoding.hpp"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace QRVNShowCore {

// A list of records that copies share: copying a list copies one pointer, and changing one element
// of a copy copies only the list of element pointers and that one element. The editor keeps many
// snapshots of one document, so every unchanged act, scene, cue and catalogue entry is stored once.
// Equality takes the shortcut of shared storage and otherwise compares element by element.
// Elements are immutable while shared; a list may be read from several threads at once.
template <class T> class SharedList {
    using Element = std::shared_ptr<T>;
    using Spine = std::vector<Element>;

public:
    using value_type = T;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Spine::const_iterator position) : position_(position) {}

        reference operator*() const { return **position_; }
        pointer operator->() const { return position_->get(); }
        reference operator[](difference_type offset) const { return *position_[offset]; }
        const_iterator& operator++() { ++position_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++position_; return old; }
        const_iterator& operator--() { --position_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --position_; return old; }
        const_iterator& operator+=(difference_type offset) { position_ += offset; return *this; }
        const_iterator& operator-=(difference_type offset) { position_ -= offset; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.position_ - b.position_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.position_ == b.position_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.position_ <=> b.position_; }

    private:
        typename Spine::const_iterator position_;
    };
    using iterator = const_iterator;

    SharedList() = default;
    SharedList(std::vector<T> values) { // NOLINT(google-explicit-constructor): a vector stands for a list
        if (values.empty()) {
            return;
        }
        auto spine = std::make_shared<Spine>();
        spine->reserve(values.size());
        for (T& value : values) {
            spine->push_back(std::make_shared<T>(std::move(value)));
        }
        spine_ = std::move(spine);
    }
    SharedList(std::initializer_list<T> values) : SharedList(std::vector<T>(values)) {}

    std::size_t size() const { return spine_ ? spine_->size() : 0; }
    bool empty() const { return size() == 0; }

    const T& operator[](std::size_t index) const { return *(*spine_)[index]; }
    const T& front() const { return *spine_->front(); }
    const T& back() const { return *spine_->back(); }

    const_iterator begin() const { return spine_ ? const_iterator(spine_->cbegin()) : const_iterator(); }
    const_iterator end() const { return spine_ ? const_iterator(spine_->cend()) : const_iterator(); }

    // The element at `index`, ready to change: copied first if another list shares it.
    T& mutableAt(std::size_t index) {
        Spine& spine = ownSpine();
        Element& element = spine[index];
        if (element.use_count() != 1) {
            element = std::make_shared<T>(std::as_const(*element));
        }
        return *element;
    }

    void push_back(T value) { ownSpine().push_back(std::make_shared<T>(std::move(value))); }
    void insert(std::size_t index, T value) {
        Spine& spine = ownSpine();
        spine.insert(spine.begin() + static_cast<std::ptrdiff_t>(index), std::make_shared<T>(std::move(value)));
    }
    void erase(std::size_t index) {
        Spine& spine = ownSpine();
        spine.erase(spine.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void clear() { spine_.reset(); }
    void reserve(std::size_t count) { ownSpine().reserve(count); }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Whether both lists use the same storage, so that they are equal without comparing elements.
    bool sharesStorageWith(const SharedList& other) const { return spine_ == other.spine_; }
    // Whether element `index` of this list and element `otherIndex` of `other` are one stored value.
    bool sharesElementWith(std::size_t index, const SharedList& other, std::size_t otherIndex) const {
        return (*spine_)[index] == (*other.spine_)[otherIndex];
    }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.spine_ == b.spine_) {
            return true;
        }
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Element& left = (*a.spine_)[i];
            const Element& right = (*b.spine_)[i];
            if (left != right && !(*left == *right)) {
                return false;
            }
        }
        return true;
    }

private:
    Spine& ownSpine() {
        if (!spine_) {
            spine_ = std::make_shared<Spine>();
        } else if (spine_.use_count() != 1) {
            spine_ = std::make_shared<Spine>(*spine_);
        }
        return *spine_;
    }

    // None for the empty list, so that empty lists cost nothing.
    std::shared_ptr<Spine> spine_;
};

template <class T> struct Coding<SharedList<T>> {
    static SharedList<T> decode(const Decoder& decoder) {
        const Json& json = decoder.json();
        if (!json.is_array()) {
            decoder.typeMismatch("an array");
        }
        SharedList<T> result;
        if (json.empty()) {
            return result;
        }
        result.reserve(json.size());
        std::size_t index = 0;
        for (const Json& element : json) {
            const Decoder elementDecoder(element, {&decoder.pathNode(), {}, index, false});
            result.push_back(elementDecoder.decode<T>());
            ++index;
        }
        return result;
    }

    static void encode(Encoder& encoder, const SharedList<T>& values) {
        Json& json = encoder.json();
        json = Json::array();
        json.get_ref<Json::array_t&>().reserve(values.size());
        std::size_t index = 0;
        for (const T& value : values) {
            json.push_back(Json());
            Encoder elementEncoder(json.back(), {&encoder.pathNode(), {}, index, false});
            elementEncoder.encode(value);
            ++index;
        }
    }
};

} // namespace QRVNShowCore
