# Sourced by the tools that run a case program: the files of a case that a
# run reads (map file, page data files, line and cable data, snapshots and
# the console answers).
# copy_case_files <case-folder> <run-folder>
copy_case_files() {
  find "$1" -maxdepth 1 -type f \
    \( -name '*.map' -o -name '*.dta' -o -name '*.tlo' -o -name '*.clo' -o -name '*.snp' \
       -o -name 'console-answers.txt' \) -exec cp {} "$2"/ \;
}
