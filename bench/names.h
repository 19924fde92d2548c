// The name lists the index generator draws directory names from.
#pragma once

#include <string>
#include <vector>

// One list of names, already in the single-byte code page of the index.
using name_list = std::vector<std::string>;

struct name_lists {
  name_list system;     // directories of the operating system's own tree
  name_list vendors;    // makers of installed software
  name_list products;   // installed programs
  name_list program;    // what a program's install directory holds
  name_list users;      // login names of the people on a disk
  name_list home;       // the standard folders of a home directory
  name_list documents;  // topics people file their documents under
  name_list projects;   // names of source projects
  name_list project;    // the top level of a source project
  name_list modules;    // source subdirectories
  name_list packages;   // packages a project pulls in
  name_list package;    // what an unpacked package holds
  name_list build;      // build output directories
  name_list events;     // what photos and videos are named after
  name_list artists;    // music
  name_list albums;
  name_list appdata;  // per-user settings folders of programs
  name_list archive;  // what gets put away on an archive disk
};

// Returns the lists, converted once from the UTF-8 of the source to the
// console code page (850), so a few percent of names hold bytes of 128 and up.
const name_lists& names();

// Returns `utf8` in code page 850; a character outside the small set the
// lists use becomes '_'.
std::string to_cp850(const std::string& utf8);
