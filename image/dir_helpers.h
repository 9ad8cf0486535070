// Removing and copying local folder trees. Paths name folders without a
// trailing separator; a backslash in a caller's path counts as the native
// separator. Every path composed here is at most 259 characters; an entry
// whose path would be longer is passed over like one that failed.
#pragma once

// Deletes every file and folder inside path, then path itself. Entries that
// cannot be deleted stay (and so do the folders above them). Returns 0 when
// path could be listed, whatever happened to single entries; 213 when it
// could not be listed (missing, a plain file, no access), and then nothing
// is deleted. A symbolic link inside the tree is deleted itself, never
// followed.
int _DeletePath(const char* path);

// Creates destination (one level) and copies the files of source into it,
// replacing files of the same name and keeping files that exist only in
// the destination; with recursive non-zero also every subfolder, the same
// way. Entries named exactly ".svn", ".git" or ".repo" are not copied.
// Failures are passed over; a listing that ends in an error writes a
// diagnostic line.
void _CopyPath(const char* source, const char* destination, int recursive);
