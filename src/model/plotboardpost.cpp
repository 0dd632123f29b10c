/*
 * Defines equality and hashing over the same set of fields, so that equal posts hash alike. A
 * field added to the struct must be added to the comparison, or changes to it go unnoticed; a
 * field hashed but not compared would break hashed containers.
 */
#include "plotboardpost.h"

#include "optionalhash.h"

bool operator==(const PlotboardPost& a, const PlotboardPost& b) {
    return a.id == b.id && a.imageURL == b.imageURL && a.destinationURL == b.destinationURL &&
           a.users == b.users && a.rowLabel == b.rowLabel && a.rowPosition == b.rowPosition &&
           a.location == b.location && a.gridSection == b.gridSection && a.type == b.type &&
           a.textContent == b.textContent && a.articleID == b.articleID &&
           a.articleTitle == b.articleTitle && a.articleDescription == b.articleDescription &&
           a.articleAuthors == b.articleAuthors;
}

size_t qHash(const PlotboardPost& post, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, post.id);
    seed = qHashOptional(post.imageURL, seed);
    seed = combine(seed, post.destinationURL);
    seed = qHashOptional(post.users, seed);
    seed = qHashOptional(post.rowLabel, seed);
    seed = combine(seed, post.rowPosition);
    // -0.0 must hash like 0.0 because the two are equal.
    seed = combine(seed, post.location == 0 ? 0.0 : post.location);
    seed = qHashOptional(post.gridSection, seed);
    seed = qHashOptional(post.type, seed);
    seed = qHashOptional(post.textContent, seed);
    seed = qHashOptional(post.articleID, seed);
    seed = qHashOptional(post.articleTitle, seed);
    seed = qHashOptional(post.articleDescription, seed);
    // The count goes in ahead of the names, which marks where this list ends when a row chains the
    // hashes of several posts through one seed.
    seed = combine(seed, post.articleAuthors.size());
    for (const QString& author : post.articleAuthors)
        seed = combine(seed, author);
    return seed;
}
