! A Fortran program of the wider suite: loads files through the module co2dta,
! checks every table value of the sample (value p of record r is
! 10000 * r + p) and what a short and a missing file report, and prints a few
! lines of what it saw.
program fortran_consumer
  use co2dta, only: NA, NB, NASQ, TabA1, TabA2, TabB, TabC, TabD, TabE, co2dta_load
  use, intrinsic :: iso_fortran_env, only: int64, error_unit
  implicit none

  character(len=:), allocatable :: sample, short_file, missing_file, report
  character(len=200) :: errmsg
  integer :: stat, line, mismatches, i, j, k
  integer(int64) :: record

  if (command_argument_count() /= 3) then
    write (error_unit, '(a)') 'usage: fortran_consumer SAMPLE SHORT_FILE MISSING_FILE'
    stop 2
  end if
  sample = argument(1)
  short_file = argument(2)
  missing_file = argument(3)
  mismatches = 0

  errmsg = 'untouched'
  call co2dta_load(sample, stat, errmsg)
  call expect(stat == 0, sample // ' does not load')
  call expect(errmsg == 'untouched', 'a load changed errmsg')
  call expect(TabC(2, 1, 1) == 90040.0, 'TabC(2, 1, 1) is not TabC[1](2, 1) = 90040')
  do j = 1, NA
    call expect(TabA1(j) == sample_value(1, j), 'TabA1')
    call expect(TabA2(j) == sample_value(2, j), 'TabA2')
  end do
  do k = 1, 6
    do j = 1, NB
      call expect(TabB(j, k) == sample_value(2 + k, j), 'TabB')
    end do
    do j = 1, NA
      do i = 1, NA
        ! The record lists the matrix with its second index fastest.
        call expect(TabC(i, j, k) == sample_value(8 + k, (i - 1) * NA + j), 'TabC')
      end do
      call expect(TabD(j, k) == sample_value(14 + k, j), 'TabD')
      call expect(TabE(j, k) == sample_value(20 + k, j), 'TabE')
    end do
  end do
  write (*, '(a, a, i0, a, i0, a, i0, a, i0, a)') sample, ': TabA1(1) = ', nint(TabA1(1)), ', TabC(2, 1, 1) = ', &
    nint(TabC(2, 1, 1)), ', TabE(39, 6) = ', nint(TabE(NA, 6)), '; ', 2 * NA + 6 * (NB + NASQ + 2 * NA), ' values checked'

  ! A failing load leaves the tables as they were, even those the file holds.
  TabA1 = -1.0
  call co2dta_load(short_file, stat, errmsg, record, line, report)
  call expect(stat == 217, short_file // ': stat is not 217')
  call expect(errmsg == 'FIO-F-217/unformatted read/unit=100/attempt to read past end of file.', &
              short_file // ': errmsg is "' // trim(errmsg) // '"')
  call expect(record == 26 .and. line == 103, short_file // ': not record 26 at line 103')
  call expect(report == 'FIO-F-217/unformatted read/unit=100/attempt to read past end of file.' // new_line('a') // &
              ' File name = ' // short_file // '    unformatted, sequential access   record = 26' // new_line('a') // &
              ' In source file le_escreve_co2, at line number 103' // new_line('a'), short_file // ': not the report')
  call expect(all(TabA1 == -1.0) .and. TabC(2, 1, 1) == 90040.0, 'a failing load changed the tables')
  write (*, '(a, a, i0, a, i0, a, i0, a, a)') short_file, ': stat ', stat, ', record ', record, ', line ', line, &
    ': ', trim(errmsg)

  ! Trailing blanks are not part of the name.
  call co2dta_load(missing_file // '   ', stat, errmsg, record, line)
  call expect(stat == 209, missing_file // ': stat is not 209')
  call expect(errmsg == "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist.", &
              missing_file // ': errmsg is "' // trim(errmsg) // '"')
  call expect(record == 0 .and. line == 58, missing_file // ': not record 0 at line 58')
  write (*, '(a, a, i0, a, i0, a, i0, a, a)') missing_file, ': stat ', stat, ', record ', record, ', line ', line, &
    ': ', trim(errmsg)

  if (mismatches /= 0) then
    write (error_unit, '(a, i0, a)') 'fortran_consumer: ', mismatches, ' checks failed'
    stop 1
  end if
  write (*, '(a)') 'fortran_consumer: every check passed'
  ! The main program's variables outlive it; a leak checker would count them.
  deallocate (sample, short_file, missing_file, report)

contains

  ! The sample's value p of record r.
  real function sample_value(r, p)
    integer, intent(in) :: r, p
    sample_value = real(10000 * r + p)
  end function sample_value

  ! Counts and names a check that does not hold.
  subroutine expect(holds, what)
    logical, intent(in) :: holds
    character(len=*), intent(in) :: what
    if (.not. holds) then
      mismatches = mismatches + 1
      if (mismatches <= 10) write (error_unit, '(a, a)') 'fortran_consumer: ', what
    end if
  end subroutine expect

  ! The command argument n, whole.
  function argument(n) result(text)
    integer, intent(in) :: n
    character(len=:), allocatable :: text
    integer :: length
    call get_command_argument(n, length=length)
    allocate (character(len=length) :: text)
    call get_command_argument(n, text)
  end function argument

end program fortran_consumer
