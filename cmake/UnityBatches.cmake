# Unity batches: a target's .cpp files are compiled a few files of one folder at a time, each
# batch a generated file that includes its members. Most of a file's compile time is spent in the
# headers it shares with its neighbours (the standard library, Qt, the JSON library), so a batch
# parses them once for several files.
#
# CMake's own unity build includes its members by absolute paths, which makes every batch of one
# clone differ from the same batch of another, so ccache could never share them between clones
# (CI builds a fresh clone) or work trees. These batches include their members by paths relative
# to the batch file, so two clones with the build folder in the same place write identical files.
#
# `tallyhorn_unity_batches(target [SIZE] [TOP_FOLDERS])`: with TOP_FOLDERS the files of a folder's
# subfolders join the folder's batches (src/ui/drumvale/calc with src/ui/drumvale/kit), for targets
# of many small folders whose files each parse the same large headers.
#
# A file joins no batch when it sets compile definitions or options of its own, or has the source
# property TALLYHORN_UNITY_ALONE. Members of a batch share one translation unit: their file-local
# names must differ.

option(TALLYHORN_UNITY "Compile each target's files in batches of a few files of one folder" ON)
set(TALLYHORN_UNITY_BATCH 8 CACHE STRING "The most files in one unity batch")

function(tallyhorn_unity_batches target)
  if(NOT TALLYHORN_UNITY)
    return()
  endif()
  set(batch_size ${TALLYHORN_UNITY_BATCH})
  set(top_folders OFF)
  if(ARGC GREATER 1)
    set(batch_size ${ARGV1})
  endif()
  if(ARGC GREATER 2 AND ARGV2 STREQUAL "TOP_FOLDERS")
    set(top_folders ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(keys "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${target_dir}")
    get_source_file_property(generated "${abs}" GENERATED)
    get_source_file_property(alone "${abs}" TALLYHORN_UNITY_ALONE)
    get_source_file_property(defs "${abs}" COMPILE_DEFINITIONS)
    get_source_file_property(opts "${abs}" COMPILE_OPTIONS)
    if(generated OR alone OR defs OR opts)
      continue()
    endif()
    get_filename_component(dir "${abs}" DIRECTORY)
    if(top_folders)
      file(RELATIVE_PATH below "${target_dir}" "${dir}")
      string(REGEX REPLACE "/.*" "" below "${below}")
      if(below STREQUAL "")
        set(dir "${target_dir}")
      else()
        set(dir "${target_dir}/${below}")
      endif()
    endif()
    file(RELATIVE_PATH key "${CMAKE_SOURCE_DIR}" "${dir}")
    string(MAKE_C_IDENTIFIER "${key}" key)
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} "${abs}")
  endforeach()

  set(batches "")
  foreach(key IN LISTS keys)
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    if(count LESS 2)
      continue()
    endif()
    # Spread the folder's files evenly over as few batches as the size allows.
    math(EXPR batch_count "(${count} + ${batch_size} - 1) / ${batch_size}")
    math(EXPR per_batch "(${count} + ${batch_count} - 1) / ${batch_count}")
    set(index 0)
    set(in_batch 0)
    set(content "")
    foreach(abs IN LISTS files_${key})
      file(RELATIVE_PATH rel "${unity_dir}" "${abs}")
      string(APPEND content "#include \"${rel}\"\n")
      set_source_files_properties("${abs}" PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL per_batch)
        set(out "${unity_dir}/${key}_${index}.cpp")
        file(CONFIGURE OUTPUT "${out}" CONTENT "${content}")
        list(APPEND batches "${out}")
        math(EXPR index "${index} + 1")
        set(in_batch 0)
        set(content "")
      endif()
    endforeach()
    if(in_batch GREATER 0)
      set(out "${unity_dir}/${key}_${index}.cpp")
      file(CONFIGURE OUTPUT "${out}" CONTENT "${content}")
      list(APPEND batches "${out}")
    endif()
  endforeach()
  if(batches)
    # GCC warns of a type with a field of a file-local type when that type stands in an included
    # file, taking it for a header; in a batch every member is an included file.
    set_source_files_properties(${batches} PROPERTIES SKIP_AUTOGEN ON COMPILE_OPTIONS -Wno-subobject-linkage)
    target_sources(${target} PRIVATE ${batches})
  endif()
endfunction()
